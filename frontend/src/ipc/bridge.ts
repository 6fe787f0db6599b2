// The one path between the page and the program. The page posts JSON text to
// the shell's script message handler; the shell answers by calling the global
// receiver this module installs. BRIDGE.md describes the messages.
//
// The shell delivers answers, channel messages and events in order on one
// path, so every message of a call's channel arrives before that call's
// answer: the channel can be released when the answer comes.

// An answer's id is the page's number, or whatever id a caller other than
// the page (the end-to-end harness) posted with.
export type Inbound =
  | { id: number | string; ok: unknown }
  | { id: number | string; err: unknown }
  | { channel: number; message: unknown }
  | { event: string; payload: unknown };

export interface Outbound {
  id: number;
  cmd: string;
  args: Record<string, unknown>;
}

export interface PushedEvent<T = unknown> {
  event: string;
  payload: T;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { ovel?: { postMessage(message: string): void } } };
    __ovelReceive?: (message: Inbound | string) => void;
  }
}

/**
 * The window event that carries an answer to a call this page did not make
 * (the end-to-end harness posts calls of its own through the same handler),
 * with the message as its detail. The page itself ignores such answers.
 */
export const UNCLAIMED_ANSWER_EVENT = "ovel:unclaimed-answer";

/** Sentence of a call made while no shell is there to carry it. */
export const NO_SHELL = "the Ovel program is not reachable from this page";

/** A per-call stream. It travels inside the arguments as {"channel": id}. */
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void;

  constructor(onmessage?: (message: T) => void) {
    this.id = nextId++;
    this.onmessage = onmessage ?? (() => {});
    channels.set(this.id, this as Channel<unknown>);
  }

  toJSON(): { channel: number } {
    return { channel: this.id };
  }
}

interface Pending {
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
  channels: number[];
}

let nextId = 1;
const pending = new Map<number, Pending>();
const channels = new Map<number, Channel<unknown>>();
const listeners = new Map<string, Set<(event: PushedEvent) => void>>();

function post(message: Outbound): void {
  const handler = window.webkit?.messageHandlers?.ovel;
  if (!handler) throw new Error(NO_SHELL);
  handler.postMessage(JSON.stringify(message));
}

/** A fresh number for a subscription the page announces to the shell. */
export function allocateId(): number {
  return nextId++;
}

/** Sends one command; resolves with its answer or rejects with the error value as sent. */
export function send(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
  install();
  const id = nextId++;
  const carried = Object.values(args)
    .filter((v): v is Channel<unknown> => v instanceof Channel)
    .map((c) => c.id);
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject, channels: carried });
    try {
      post({ id, cmd, args });
    } catch (e) {
      settle(id);
      reject(e instanceof Error ? e.message : String(e));
    }
  });
}

function settle(id: number): Pending | undefined {
  const call = pending.get(id);
  if (!call) return undefined;
  pending.delete(id);
  for (const c of call.channels) channels.delete(c);
  return call;
}

/** Adds a local handler for a pushed event; returns its removal. */
export function addListener(event: string, handler: (e: PushedEvent) => void): () => void {
  let set = listeners.get(event);
  if (!set) listeners.set(event, (set = new Set()));
  // The same function may listen twice; each registration is its own.
  const own = (e: PushedEvent) => handler(e);
  set.add(own);
  return () => {
    set.delete(own);
    if (set.size === 0 && listeners.get(event) === set) listeners.delete(event);
  };
}

/** Entry point of the shell. Unknown or malformed messages are ignored. */
export function receive(raw: Inbound | string): void {
  let message: unknown = raw;
  if (typeof raw === "string") {
    try {
      message = JSON.parse(raw);
    } catch {
      return;
    }
  }
  if (typeof message !== "object" || message === null) return;
  const m = message as Record<string, unknown>;
  if ("id" in m && ("ok" in m || "err" in m)) {
    const call = typeof m.id === "number" ? settle(m.id) : undefined;
    if (!call) {
      window.dispatchEvent(new CustomEvent(UNCLAIMED_ANSWER_EVENT, { detail: m }));
      return;
    }
    if ("err" in m) call.reject(m.err);
    else call.resolve(m.ok);
  } else if (typeof m.channel === "number") {
    const c = channels.get(m.channel);
    if (!c) return;
    try {
      c.onmessage(m.message);
    } catch (e) {
      console.error(e);
    }
  } else if (typeof m.event === "string") {
    const set = listeners.get(m.event);
    if (!set) return;
    const pushed: PushedEvent = { event: m.event, payload: m.payload };
    for (const handler of [...set]) {
      try {
        handler(pushed);
      } catch (e) {
        console.error(e);
      }
    }
  }
}

/** Installs the receiver the shell calls. Safe to call more than once. */
export function install(): void {
  if (window.__ovelReceive !== receive) window.__ovelReceive = receive;
}
