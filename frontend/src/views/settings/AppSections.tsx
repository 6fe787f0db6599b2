// The App group of Settings: updates (the same state as the toast and the
// account menu), the debug log's two views, and the build that is running.
import type { UpdateStanding } from "../../ipc/updates";
import { runningVersion } from "../account/updateLine";
import type { Updates } from "../account/useUpdates";
import { Line } from "./kit";
import { DEBUG, UPDATES } from "./texts";

const clockTime = (ms: number) => new Intl.DateTimeFormat(undefined, { hour: "2-digit", minute: "2-digit" }).format(ms);

/** The Updates section's state line. */
export function updatesLine(u: Updates): string {
  const s = u.standing;
  if (u.installed) return UPDATES.installed;
  if (u.progress) return UPDATES.installing;
  if (u.checking || !s) return UPDATES.checking;
  const at = u.checkedAt !== null ? clockTime(u.checkedAt) : null;
  switch (s.state) {
    case "ready":
      return UPDATES.ready(s.version, s.current ?? "");
    case "current":
      return UPDATES.current(s.version) + (at ? UPDATES.checkedAt(at) : "");
    case "unreachable":
      return UPDATES.unreachable(s.why ?? "") + (at ? UPDATES.triedAt(at) : "");
    default:
      return s.why ?? "";
  }
}

export function UpdatesSection({ updates }: { updates: Updates }) {
  const s = updates.standing;
  let button;
  if (updates.installed)
    button = (
      <button type="button" className="go" onClick={updates.relaunch}>
        {UPDATES.restart}
      </button>
    );
  else if (s?.state === "ready")
    button = (
      <button type="button" className="go" disabled={updates.progress !== null} onClick={() => void updates.install()}>
        {updates.progress ? UPDATES.installing : UPDATES.install(s.version)}
      </button>
    );
  else
    button = (
      <button type="button" className="ghost" disabled={updates.checking} onClick={() => void updates.check()}>
        {updates.checking ? UPDATES.checking : UPDATES.checkNow}
      </button>
    );
  return (
    <>
      <p className="set-line" data-update-line>
        {updatesLine(updates)}
      </p>
      <div className="set-actions">{button}</div>
      {updates.error && <Line bad>{updates.error}</Line>}
    </>
  );
}

export function DebugSection({ onOpen }: { onOpen?: (view: "network" | "model") => void }) {
  return (
    <ul className="set-list">
      {DEBUG.rows.map((r) => (
        <li className="set-row" key={r.id}>
          <div className="set-row-main">
            <div className="set-row-title">{r.title}</div>
            <div className="set-text">{r.text}</div>
          </div>
          <button
            type="button"
            className="ghost"
            aria-label={`${DEBUG.open} ${r.title}`}
            disabled={!onOpen}
            onClick={() => onOpen?.(r.id)}
          >
            {DEBUG.open}
          </button>
        </li>
      ))}
    </ul>
  );
}

export function AboutSection({ standing }: { standing: UpdateStanding | null }) {
  const v = runningVersion(standing);
  return <p className="set-line" data-about>{v !== null ? `Ovel ${v}` : ""}</p>;
}
