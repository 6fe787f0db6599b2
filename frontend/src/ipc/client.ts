// The command client every view uses: invoke a command, open a per-call
// channel, listen to a pushed event, and turn any rejection into the one
// error value views show.
import { addListener, allocateId, Channel, send, type PushedEvent } from "./bridge";

export { Channel } from "./bridge";
export type { PushedEvent } from "./bridge";

/** What a view sees of any failure. */
export interface ErrorValue {
  kind: string;
  message: string;
}

export type CloudErrorKind =
  | "NotSignedIn"
  | "TierRequired"
  | "Stale"
  | "MissingScope"
  | "Refused"
  | "NoOrganization"
  | "NotFound"
  | "RateLimited"
  | "Unverifiable"
  | "Other";

/**
 * A rejection that already is {kind, message} (the program's cloud error) is
 * used as it is; anything else is kind "Other" with the rejection as text.
 */
export function normaliseError(rejection: unknown): ErrorValue {
  if (typeof rejection === "object" && rejection !== null && "kind" in rejection && "message" in rejection) {
    return rejection as ErrorValue;
  }
  return { kind: "Other", message: asText(rejection) };
}

function asText(value: unknown): string {
  if (typeof value === "string") return value;
  if (value instanceof Error) return value.message;
  if (value === undefined) return "undefined";
  if (typeof value === "object" && value !== null) {
    const m = (value as { message?: unknown }).message;
    if (typeof m === "string") return m;
    try {
      return JSON.stringify(value);
    } catch {
      return String(value);
    }
  }
  return String(value);
}

/** Invokes one command; rejects with the error value exactly as the program sent it. */
export function invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  return send(command, args ?? {}) as Promise<T>;
}

/** A fresh per-call channel; its handler sees each message in the order sent. */
export function channel<T = unknown>(onmessage?: (message: T) => void): Channel<T> {
  return new Channel<T>(onmessage);
}

export type Unlisten = () => Promise<void>;

/**
 * Subscribes to an event the program pushes to every window. Resolves with
 * the unsubscribe function once the shell has taken the subscription.
 */
export async function listen<T = unknown>(event: string, handler: (e: PushedEvent<T>) => void): Promise<Unlisten> {
  const handlerId = allocateId();
  const remove = addListener(event, handler as (e: PushedEvent) => void);
  let eventId: unknown;
  try {
    eventId = await invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler: handlerId });
  } catch (e) {
    remove();
    throw e;
  }
  let done = false;
  return async () => {
    if (done) return;
    done = true;
    remove();
    try {
      await invoke("plugin:event|unlisten", { event, eventId });
    } catch {
      // The page stops handling the event either way.
    }
  };
}

/**
 * listen for a component's lifetime: returns a cleanup that unsubscribes even
 * when the subscription is still being taken.
 */
export function listenWhileMounted<T = unknown>(event: string, handler: (e: PushedEvent<T>) => void): () => void {
  let gone = false;
  let unlisten: Unlisten | undefined;
  listen<T>(event, (e) => {
    if (!gone) handler(e);
  }).then(
    (u) => {
      if (gone) void u();
      else unlisten = u;
    },
    () => {},
  );
  return () => {
    gone = true;
    if (unlisten) void unlisten();
  };
}

/** Pushed events of the program. */
export const EVENTS = {
  signedIn: "ovel://signed-in",
  indexSynced: "ovel://index-synced",
  passRan: "ovel://pass-ran",
  chainDue: "ovel://chain-due",
  quest: "ovel://quest",
  noticeOpen: "ovel://notice-open",
} as const;

/** The pass an `ovel://pass-ran` event is about: the first of its [key, sentence] pair; null for any other payload. */
export const passRanKey = (payload: unknown): string | null =>
  Array.isArray(payload) && typeof payload[0] === "string" ? payload[0] : null;

// A read of the mailboxes this window started (a connect, a refresh) ended:
// said inside the window, since the program tells it only of its own passes.
const MAIL_READ_HERE = "ovel:mail-read-here";

/** Tells every listener of onMailRead that a read this window started has ended. */
export function announceMailRead(): void {
  window.dispatchEvent(new Event(MAIL_READ_HERE));
}

/**
 * Calls `handler` whenever the mail in the index may have changed: the hosted
 * mailbox synced, the background mail pass ran, or a read of the mailboxes
 * started from this window (a mailbox connected, its first read, a refresh)
 * ended. Returns the cleanup, for a component's lifetime.
 */
export function onMailRead(handler: () => void): () => void {
  const stopSynced = listenWhileMounted(EVENTS.indexSynced, () => handler());
  const stopPass = listenWhileMounted(EVENTS.passRan, (e) => {
    if (passRanKey(e.payload) === "mail") handler();
  });
  window.addEventListener(MAIL_READ_HERE, handler);
  return () => {
    stopSynced();
    stopPass();
    window.removeEventListener(MAIL_READ_HERE, handler);
  };
}
