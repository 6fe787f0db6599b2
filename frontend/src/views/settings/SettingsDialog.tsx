// The Settings dialog: what the founder can see and steer of Ovel's own
// behaviour, in sections. It lives with the frame and keeps its section
// between openings. While it is open the passes' status is read every ten
// seconds whatever section is shown; each section's content is told it is
// live while it is the one shown, and reads then.
import { useCallback, useState } from "react";
import { SectionedDialog, useActiveSection } from "../../components/SectionedDialog";
import { passStatus, type PassStatus } from "../../ipc/passes";
import type { Updates } from "../account/useUpdates";
import { AddressesSection } from "./AddressesSection";
import { DataSection } from "./DataSection";
import { DebugLog } from "./DebugLog";
import { DevicesSection } from "./DevicesSection";
import { FilingSection } from "./FilingSection";
import { SectionHead, useMounted, usePoll } from "./kit";
import { NotificationsSection } from "./NotificationsSection";
import { PassesSection } from "./PassesSection";
import { PersonalSection } from "./PersonalSection";
import { StyleSection } from "./StyleSection";
import { AboutSection, DebugSection, UpdatesSection } from "./AppSections";
import { SETTINGS, type SectionId } from "./texts";
import "./settings.css";

const IDS = SETTINGS.sections.map((s) => s.id);

export interface SettingsDialogProps {
  open: boolean;
  section: string | null;
  onClose: () => void;
  version: string;
  localOnly: boolean;
  accountKey: string | null;
  mailAccountKey: string | null;
  signedIn: boolean;
  updates: Updates;
}

export function SettingsDialog(p: SettingsDialogProps) {
  const [active, setActive] = useActiveSection(IDS, "passes", p.open, p.section);
  const [passes, setPasses] = useState<PassStatus[]>([]);
  const [ran, setRan] = useState<Record<string, string>>({});
  const [log, setLog] = useState<{ kind: "http" | "ai"; open: boolean }>({ kind: "http", open: false });
  const mounted = useMounted();

  const readPasses = useCallback(() => {
    passStatus().then(
      (rows) => {
        if (mounted.current) setPasses(Array.isArray(rows) ? rows : []);
      },
      () => {
        if (mounted.current) setPasses([]);
      },
    );
  }, [mounted]);
  usePoll(p.open, readPasses);

  const live = (id: SectionId) => p.open && active === id;
  const id = active as SectionId;

  return (
    <SectionedDialog
      open={p.open}
      onClose={p.onClose}
      title={SETTINGS.title}
      navLabel={SETTINGS.title}
      sections={SETTINGS.sections}
      active={active}
      onSelect={setActive}
    >
      <section className="set-pane" aria-label={SETTINGS.sections.find((s) => s.id === id)?.label}>
        <SectionHead id={id} />
        {id === "passes" && (
          <PassesSection
            live={live("passes")}
            passes={passes}
            localOnly={p.localOnly}
            ran={ran}
            onRan={(key, said) => setRan((r) => ({ ...r, [key]: said }))}
            reload={readPasses}
          />
        )}
        {id === "filing" && (
          <FilingSection live={live("filing")} account={p.mailAccountKey ?? p.accountKey} localOnly={p.localOnly} />
        )}
        {id === "devices" && <DevicesSection live={live("devices")} localOnly={p.localOnly} />}
        {id === "addresses" && <AddressesSection live={live("addresses")} />}
        {id === "notifications" && <NotificationsSection live={live("notifications")} />}
        {id === "personal" && <PersonalSection live={live("personal")} localOnly={p.localOnly} />}
        {id === "style" && <StyleSection live={live("style")} />}
        {live("data") && <DataSection accountKey={p.accountKey} signedIn={p.signedIn} localOnly={p.localOnly} />}
        {id === "updates" && <UpdatesSection updates={p.updates} />}
        {id === "debug" && <DebugSection onOpen={(view) => setLog({ kind: view === "network" ? "http" : "ai", open: true })} />}
        {id === "about" && <AboutSection standing={p.updates.standing} />}
      </section>
      <DebugLog
        key={log.kind}
        kind={log.kind}
        open={log.open && p.open}
        onClose={() => setLog((l) => ({ ...l, open: false }))}
      />
    </SectionedDialog>
  );
}
