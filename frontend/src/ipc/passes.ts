// Ovel's own background work: the passes with their last runs, running one
// now, the background reader's pace, and what Ovel files as tasks.
import { invoke } from "./client";

export type { PassStatus } from "./commands";
export { passStatus } from "./commands";

export type Pace = "gentle" | "normal" | "fast" | "paused";

export interface BackgroundReading {
  pace: Pace;
  state: string;
  says: string;
  minutesToday: number;
}

export type FilingChoice = "add" | "suggest" | "hide";

export interface FilingKind {
  kind: string;
  offers: FilingChoice[];
  open: number;
  added: number;
  choice: FilingChoice;
  defaultChoice: FilingChoice;
}

export interface FilingKinds {
  kinds: FilingKind[];
  unplaced: number;
}

/** Answers a sentence on what the run did. */
export const passNow = (key: string) => invoke<string>("pass_now", { key });
export const backgroundReading = () => invoke<BackgroundReading>("background_reading");
export const setBackgroundPace = (pace: Pace) => invoke<BackgroundReading>("set_background_pace", { pace });
export const filingKinds = (account: string) => invoke<FilingKinds>("filing_kinds", { account });
export const setFilingChoice = (kind: string, choice: FilingChoice) =>
  invoke<unknown>("set_filing_choice", { kind, choice });
