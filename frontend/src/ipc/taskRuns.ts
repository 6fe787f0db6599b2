// The commands the task runner sends: the streamed agent turn and its
// cancel, the run assessment and the wake gate, and the task's run chain on
// the back end (its state, its lease and the context a restart resumes from).
import type { Baton } from "../tasks/baton";
import { channel, invoke } from "./client";
import type { Route } from "./commands";

import type { ChatMessage } from "./chat";

export type { ChatMessage } from "./chat";
// The chat page's own: one wrapper per command.
export { cancelRun } from "./chat";

export interface ToolStep {
  name: string;
  summary: string;
  ok: boolean;
  sources: unknown[];
}

/** One event of a streamed agent turn. */
export type StreamEvent =
  | { event: "token"; data: { text: string } }
  | { event: "toolStart"; data: { name: string } }
  | { event: "toolDone"; data: ToolStep }
  | { event: "approvalRequired"; data: unknown }
  | { event: "done"; data: { tokensPerSecond?: number | null } }
  | { event: "error"; data: { message: string } };

export interface ChatArgs {
  model: string;
  messages: ChatMessage[];
  workspace: string | null;
  claudeModel: string | null;
  agent: string | null;
  route: Route | null;
  runId: string | null;
  surface: string | null;
  providerModel: string | null;
}

/** One agent turn; resolves once the turn has ended, its events delivered to `onEvent` first. */
export const chat = (args: ChatArgs, onEvent: (e: StreamEvent) => void) =>
  invoke<null>("chat", { ...args, onEvent: channel<StreamEvent>(onEvent) });

export interface Outcome {
  text: string;
  tools: Array<{ name: string; ok: boolean }>;
  error: string | null;
}

export interface Assessment {
  verdict: string;
  work: string;
  sentence: string;
  autoContinues: boolean;
  progressed: boolean;
  baton: Baton | null;
  evidence: { status: string | null | false; [field: string]: unknown };
  [field: string]: unknown;
}

export const assessRun = (outcome: Outcome, previous: Baton | null) =>
  invoke<Assessment>("assess_run", { outcome, previous });

export interface WakeCheck {
  reason: "human" | "manual" | "agent" | "timer";
  taskIsTerminal: boolean;
  alreadyRunning: boolean;
  openBlockers: number;
  noProgressRuns: number;
  autoAttempts: number;
  sinceLastRunMs: number | null;
}

export interface WakeVerdict {
  run: boolean;
  because: string | null;
  retryInMs: number | null;
}

export const wakeGate = (check: WakeCheck) => invoke<WakeVerdict>("wake_gate", { check });

export interface ChainState {
  taskId: string;
  noProgressRuns: number;
  autoAttempts: number;
  lastRunAt: string | null;
  nextAllowedAt: string | null;
  leasedUntil: string | null;
  attempts: number;
  lastError: string | null;
}

export const chainState = (taskId: string) => invoke<ChainState | null>("chain_state", { taskId });
export const chainRecord = (state: ChainState) => invoke<null>("chain_record", { state });
export const chainRelease = (taskId: string) => invoke<null>("chain_release", { taskId });

/** What a restart resumes a task's chain from. */
export interface ChainContext {
  taskId: string;
  agentId: string;
  model: string;
  title: string | null;
  description: string | null;
  deadline: string | null;
  /** The baton as JSON text. */
  baton: string | null;
}

export const chainRemember = (context: ChainContext) => invoke<null>("chain_remember", { context });
export const chainContext = (taskId: string) => invoke<ChainContext | null>("chain_context", { taskId });
