// The chat commands: one turn on a model route or the cloud with the events
// of its stream ({"event": name, "data": {...}} on the turn's channel), the
// controls of a running turn, the local answer from the index, and the
// conversations kept on this machine.
import type { Route } from "./commands";
import { channel, invoke } from "./client";

export interface ChatMessage {
  role: "system" | "user" | "assistant";
  content: string;
}

export interface SourceRef {
  kind: string;
  id: string;
  label: string;
  when?: string | null;
}

export type StreamEvent =
  | { event: "token"; data: { text: string } }
  | { event: "error"; data: { message: string } }
  | { event: "done"; data?: unknown }
  | { event: "toolStart"; data?: unknown }
  | { event: "toolDone"; data: { name: string; summary: string; ok: boolean; sources?: SourceRef[] } }
  | { event: "approvalRequired"; data: { callId: string; tool: string; prompt: string } }
  | { event: string; data?: unknown };

export type CloudEvent =
  | { event: "thread"; data: { id: string } }
  | { event: "token"; data: { text: string } }
  | { event: "toolDone"; data: { name: string } }
  | { event: "proposal"; data: { kind: string; title?: string | null; target?: string | null; reason?: string | null } }
  | { event: "error"; data: { message: string } }
  | { event: "done"; data?: unknown }
  | { event: string; data?: unknown };

export interface ChatTurn {
  model: string;
  messages: ChatMessage[];
  workspace: string | null;
  claudeModel: string | null;
  route?: Route;
  providerModel?: string | null;
  agent?: string | null;
  runId?: string;
  surface?: string;
}

/** One turn; keys left out are the program's to choose. */
export const chat = (turn: ChatTurn, onEvent: (e: StreamEvent) => void) =>
  invoke("chat", { ...turn, onEvent: channel(onEvent) });

export const cloudChat = (message: string, threadId: string | null, onEvent: (e: CloudEvent) => void) =>
  invoke("cloud_chat", { message, threadId, onEvent: channel(onEvent) });

export const cancelRun = (runId: string) => invoke<null>("cancel_run", { runId });
export const steerRun = (runId: string, text: string) => invoke<null>("steer_run", { runId, text });
export const resolveApproval = (runId: string, callId: string, approved: boolean) =>
  invoke<null>("resolve_approval", { runId, callId, approved });

export interface LocalAnswer {
  kind: string;
  text: string;
  summary: string;
  sources: SourceRef[];
}

export const chatLocalAnswer = (text: string) => invoke<LocalAnswer | null>("chat_local_answer", { text });

export interface ChatThread {
  id: string;
  account: string;
  agentId: string;
  title: string;
  createdAt: string;
  updatedAt: string;
  turns: number;
}

export interface StoredTurn {
  role: string;
  text: string;
  model: string | null;
  ms: number | null;
  tools: string | null;
  proposals: string | null;
  error: boolean;
  stopped: boolean;
}

export const chatThreads = (account: string, agentId: string) => invoke<ChatThread[]>("chat_threads", { account, agentId });
export const chatTurns = (threadId: string) => invoke<StoredTurn[]>("chat_turns", { threadId });
export const chatSave = (thread: ChatThread, turns: StoredTurn[]) => invoke<null>("chat_save", { thread, turns });
export const chatDelete = (threadId: string) => invoke<null>("chat_delete", { threadId });
