// The chat turn and the events of its stream, {"event": name, "data": {...}},
// as the program sends them on the turn's channel. Only what the callers so
// far read is typed here; the chat view adds the rest.
import { channel, invoke } from "./client";

export interface ChatMessage {
  role: "system" | "user" | "assistant";
  content: string;
}

export type StreamEvent =
  | { event: "token"; data: { text: string } }
  | { event: "error"; data: { message: string } }
  | { event: "done"; data?: unknown }
  | { event: string; data?: unknown };

export interface ChatTurn {
  model: string;
  messages: ChatMessage[];
  workspace: string | null;
  claudeModel: string | null;
}

/** One turn on the local route; the keys the turn leaves to the program are not sent. */
export const chat = (turn: ChatTurn, onEvent: (e: StreamEvent) => void) =>
  invoke("chat", { ...turn, onEvent: channel(onEvent) });
