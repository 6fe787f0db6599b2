// The record of what Ovel did: read, summarise and erase it, erase the debug
// log, and note that a page was opened.
import { invoke } from "./client";

export interface RecordedFact {
  event: string;
  name: string | null;
  n: number | null;
  ms: number | null;
  at: string;
  traceId?: string | null;
  spanId?: string | null;
  parentId?: string | null;
  tokensIn?: number | null;
  tokensOut?: number | null;
  exported?: boolean;
}

export interface FactSummary {
  event: string;
  name: string | null;
  times: number;
  counted: number;
  averageMs: number | null;
  slowestMs: number | null;
}

/** Hours of network calls and model turns the debug log keeps. */
export const DEBUG_HORIZON_HOURS = 24;

export const facts = (limit = 500) => invoke<RecordedFact[]>("facts", { limit });
export const factSummary = (days = 7) => invoke<FactSummary[]>("fact_summary", { days });
export const forgetFacts = () => invoke<number>("forget_facts");
export const forgetDebugCalls = () => invoke<number>("forget_debug_calls");

/** Notes a page view; nothing waits for it and a failure is of no interest. */
export function noteView(view: string): void {
  invoke("note_view", { view }).catch(() => {});
}
