// The rail: the wordmark, the new-task button, the views with their counts,
// and the foot with the two dialogs' lenses, the account block and the
// session's trouble.
import type { ReactNode } from "react";
import { NavList, type NavItem } from "../components/NavList";
import { Wordmark } from "../components/Wordmark";
import { railMark } from "./rail";
import { DRAG_REGION } from "./windowing";

export interface RailProps {
  items: readonly NavItem[];
  view: string;
  onSelect: (view: string) => void;
  /** Absent in local-only mode. */
  onNewTask: (() => void) | null;
  integrationsOpen: boolean;
  settingsOpen: boolean;
  openIntegrations: () => void;
  openSettings: () => void;
  account: ReactNode;
  error: string | null;
}

export function Rail(p: RailProps) {
  return (
    <aside className="rail" {...DRAG_REGION}>
      <div className="id" {...DRAG_REGION}>
        <Wordmark />
      </div>
      {p.onNewTask && (
        <button type="button" className="rail-new" onClick={p.onNewTask}>
          <span aria-hidden="true">+</span> New task
        </button>
      )}
      <NavList className="lenses" label="Ovel" groups={[{ items: p.items }]} current={railMark(p.view)} onSelect={p.onSelect} />
      <div className="railfoot">
        <button type="button" className="lens" aria-pressed={p.integrationsOpen} onClick={p.openIntegrations}>
          Integrations
        </button>
        <button type="button" className="lens" aria-pressed={p.settingsOpen} onClick={p.openSettings}>
          Settings
        </button>
        {p.account}
        {p.error && <p className="foot-error">{p.error}</p>}
      </div>
    </aside>
  );
}
