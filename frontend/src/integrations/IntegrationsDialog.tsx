// The Integrations dialog: WhatsApp, the mailboxes read into the local
// index, and where each kind of work runs. It lives with the frame, keeps
// its section between openings (WhatsApp at first) and reads the status of
// the integrations each time it opens; the sections' panels exist only
// while they are shown.
import { lazy, Suspense, useCallback, useEffect, useRef, useState } from "react";
import { DotBadge, SectionedDialog, useActiveSection, type Section } from "../components/SectionedDialog";
import { integrationsStatus, setIntegration, type IntegrationStatus } from "../ipc/integrations";
import type { AiConfig } from "../ipc/models";
import { MailAccountsPanel } from "./MailAccountsPanel";
import { statusOf } from "./rules";
import { DIALOG, MAIL } from "./texts";
import { WhatsAppPanel } from "./WhatsAppPanel";
import "./integrations.css";

const IDS = DIALOG.sections.map((s) => s.id);

// The AI panel's drop-downs bring the dialog kit's listbox; it loads when
// the section is first shown rather than with the page.
const AiPanel = lazy(() => import("./AiPanel").then((m) => ({ default: m.AiPanel })));

export interface IntegrationsDialogProps {
  open: boolean;
  section: string | null;
  onClose: () => void;
  onConfig: (config: AiConfig) => void;
  localOnly: boolean;
}

export function IntegrationsDialog({ open, section, onClose, onConfig, localOnly }: IntegrationsDialogProps) {
  const [active, setActive] = useActiveSection(IDS, "whatsapp", open, section);
  const [statuses, setStatuses] = useState<IntegrationStatus[] | null>(null);
  const [switching, setSwitching] = useState<string | null>(null);
  const mounted = useRef(true);
  // Each opening draws the panels afresh, so each reads again even when the
  // dialog opens while its last closing is still fading out.
  const [opening, setOpening] = useState({ open, n: 0 });
  if (opening.open !== open) setOpening({ open, n: open ? opening.n + 1 : opening.n });

  const readStatus = useCallback(async () => {
    try {
      const list = await integrationsStatus();
      if (mounted.current && Array.isArray(list)) setStatuses(list);
    } catch {
      // The switches stay as they were.
    }
  }, []);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    if (open) void readStatus();
  }, [open, readStatus]);

  const turn = async (id: string, enabled: boolean) => {
    if (switching !== null) return;
    setSwitching(id);
    try {
      await setIntegration(id, enabled);
      await readStatus();
    } catch {
      // As for a read: nothing changes but the busy mark.
    } finally {
      if (mounted.current) setSwitching(null);
    }
  };

  const sections: Section[] = DIALOG.sections.map((s) => ({
    ...s,
    badge: statuses?.some((x) => x.id === s.id && x.enabled) ? <DotBadge label={DIALOG.enabledBadge} /> : undefined,
  }));

  return (
    <SectionedDialog
      open={open}
      onClose={onClose}
      title={DIALOG.title}
      navLabel={DIALOG.title}
      sections={sections}
      active={active}
      onSelect={setActive}
    >
      {active === "whatsapp" && (
        <WhatsAppPanel
          key={opening.n}
          status={statusOf(statuses, "whatsapp")}
          switching={switching === "whatsapp"}
          onSwitch={(enabled) => void turn("whatsapp", enabled)}
        />
      )}
      {active === "mail" && (
        <section key={opening.n} className="integ-panel" aria-labelledby="integ-mail">
          <header className="integ-head">
            <h3 id="integ-mail" className="integ-title">
              {MAIL.heading}
            </h3>
            <p className="integ-text">{localOnly ? MAIL.lineLocalOnly : MAIL.line}</p>
          </header>
          <MailAccountsPanel />
        </section>
      )}
      {active === "ai" && (
        <Suspense fallback={null}>
          <AiPanel key={opening.n} onConfig={onConfig} />
        </Suspense>
      )}
    </SectionedDialog>
  );
}
