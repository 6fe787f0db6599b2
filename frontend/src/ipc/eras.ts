// The phases of the founder's work that the index groups conversations
// into, and the founder's rulings on them.
import { invoke } from "./client";

export type EraStatus = "current" | "historical" | "unknown";
export type EraAction = "confirm" | "rename" | "end" | "reopen" | "reject";

export interface Era {
  id: string;
  title: string;
  subject: string;
  conversations: number;
  status: EraStatus;
  truth: string;
  why: string;
  summary: string | null;
  startedAt: string | null;
  latestAt: string | null;
  endedAt: string | null;
}

export interface EraSource {
  chainId: string;
  title: string | null;
  firstMessageAt: string | null;
  lastMessageAt: string | null;
}

export interface EraAsOf {
  applied: Era[];
  uncertain: Era[];
}

export const erasList = () => invoke<Era[]>("eras_list");
export const erasSources = (id: string) => invoke<EraSource[]>("eras_sources", { id });
/** `at` is a calendar day, YYYY-MM-DD. */
export const erasAsOf = (at: string) => invoke<EraAsOf>("eras_as_of", { at });
/** Only a rename carries a note: the new name. */
export const eraRule = (id: string, action: EraAction, note: string | null = null) =>
  invoke("era_rule", { id, action, note });
