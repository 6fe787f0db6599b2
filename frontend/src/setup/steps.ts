// The four set-up steps and which of them are done, from facts the frame
// already holds. A fact is null while its source has not answered.
import type { Availability } from "../ipc/models";
import type { ReaderStatus } from "../ipc/reader";

export type StepState = "unknown" | "done" | "open";
export type StepId = "folder" | "destination" | "mail" | "reader";

export interface SetupFacts {
  /** Whether a folder is attached; null until the workspace has settled. */
  folder: boolean | null;
  /** The route readiness list; an empty list counts as unknown. */
  routes: readonly Availability[] | null;
  /** Connected mailboxes; null until counted. */
  mailboxes: number | null;
  reader: ReaderStatus | null;
}

export const STEP_ORDER: readonly StepId[] = ["folder", "destination", "mail", "reader"];

export const readerReady = (s: ReaderStatus | null | undefined) => !!s && s.running && !!s.model;

export function setupSteps(f: SetupFacts): Record<StepId, StepState> {
  const of = (known: boolean, done: boolean): StepState => (!known ? "unknown" : done ? "done" : "open");
  const routes = f.routes && f.routes.length ? f.routes : null;
  return {
    folder: of(f.folder !== null, f.folder === true),
    destination: of(routes !== null, !!routes?.some((r) => r.ready)),
    mail: of(f.mailboxes !== null, (f.mailboxes ?? 0) > 0),
    reader: of(f.reader !== null, readerReady(f.reader)),
  };
}

export interface SetupSummary {
  steps: Record<StepId, StepState>;
  open: number;
  allKnown: boolean;
  /** The first open step, in order. */
  leading: StepId | null;
}

export function summarise(f: SetupFacts): SetupSummary {
  const steps = setupSteps(f);
  const states = STEP_ORDER.map((id) => steps[id]);
  return {
    steps,
    open: states.filter((s) => s === "open").length,
    allKnown: !states.includes("unknown"),
    leading: STEP_ORDER.find((id) => steps[id] === "open") ?? null,
  };
}
