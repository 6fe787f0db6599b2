// The pure rules of the Settings dialog: intervals and model time in words,
// the timing line of a pass, the syncing line, e-mail addresses the founder
// adds, focus hours, and the three address lists an answer must carry.
import type { PassStatus } from "../../ipc/passes";
import type { OwnerAddresses, SyncStatus } from "../../ipc/devices";
import { relativePast } from "../../lib/format";
import { KIND_WORDS, PASSES, SYNC } from "./texts";

/** "every 30s", "every minute", "every 5 minutes", "hourly", "every 2 hours". */
export function intervalText(seconds: number): string {
  if (seconds < 60) return `every ${seconds}s`;
  const minutes = Math.round(seconds / 60);
  if (minutes === 1) return "every minute";
  if (minutes < 60) return `every ${minutes} minutes`;
  const hours = Math.round(minutes / 60);
  return hours === 1 ? "hourly" : `every ${hours} hours`;
}

/** "45 min", "2 h", "2 h 5 min". */
export function modelTime(minutes: number): string {
  const m = Math.max(0, Math.round(minutes));
  if (m < 60) return `${m} min`;
  const rest = m % 60;
  return `${Math.floor(m / 60)} h${rest ? ` ${rest} min` : ""}`;
}

export function timingLine(p: PassStatus, localOnly: boolean, now = new Date()): string {
  let line = `${intervalText(p.everySeconds)} · last ${p.lastRunAt ? relativePast(p.lastRunAt, now) : "not yet"}`;
  if (p.needsAuth) {
    if (p.key === "mail") line += localOnly ? PASSES.mailboxesOnly : PASSES.partlySignedIn;
    else line += PASSES.needsSignIn;
  }
  if (p.needsWindow) line += PASSES.needsWindow;
  return line;
}

export interface ResultLine {
  text: string;
  trouble: boolean;
}

/**
 * This session's run first, then a run still going, then the last outcome,
 * unless it is past (the mail overtook it, or the model server it failed on
 * answers again): then when it runs again, or why it waits.
 */
export function resultLine(p: PassStatus, ran: string | undefined, now = new Date()): ResultLine | null {
  // This session's run failed when the outcome it recorded is its answer and says so.
  if (ran !== undefined) return { text: ran, trouble: p.lastOk === false && p.lastOutcome === ran };
  if (p.unfinishedSince) return { text: `Started ${relativePast(p.unfinishedSince, now)}, still going`, trouble: false };
  if (p.lastOutcome && p.stale) return { text: p.nextRun || PASSES.overtaken, trouble: false };
  if (p.lastOutcome) {
    const bad = p.lastOk === false;
    return { text: bad ? `Not working · ${p.lastOutcome}` : p.lastOutcome, trouble: bad };
  }
  return null;
}

/** The line under "Syncing", and whether it is trouble. */
export function syncLine(status: SyncStatus | null, now = new Date()): ResultLine {
  const last = status?.last;
  if (!last) return { text: SYNC.notYet, trouble: false };
  let text: string;
  if (last.trouble) text = last.trouble;
  else if (!last.paid) text = SYNC.notPaid;
  else {
    const parts = [`${last.pushed} sent`, `${last.pulled} received`];
    if (last.stale > 0) parts.push(`${last.stale} already newer elsewhere`);
    if (last.refused !== 0) parts.push(`${last.refused} refused by Ovel`);
    text = parts.join(" · ");
    if (last.more) text += " · more on the next pass";
  }
  return { text: `${text} · ${relativePast(last.at, now)}`, trouble: Boolean(last.trouble) };
}

/** "From your other computers: 2 briefs, 1 thing owed", or none when nothing came. */
export function receivedLine(received: SyncStatus["received"] | undefined): string | null {
  const got = (received ?? []).filter((r) => r.count > 0);
  if (!got.length) return null;
  const words = got.map((r) => {
    const [one, many] = KIND_WORDS[r.kind] ?? [r.kind, r.kind];
    return `${r.count} ${r.count === 1 ? one : many}`;
  });
  return `${SYNC.received}${words.join(", ")}`;
}

const PLATFORMS: Record<string, string> = { macos: "Mac", windows: "Windows", linux: "Linux" };
export const platformName = (p: string) => PLATFORMS[p] ?? p;

const EMAIL = /^[A-Za-z0-9_'+-]+(?:\.[A-Za-z0-9_'+-]+)*(?<!')@(?:[A-Za-z0-9][A-Za-z0-9-]*\.)+[A-Za-z]{2,}$/;

/** The address trimmed and lower-cased, or null when it is not an e-mail address. */
export function normaliseAddress(text: string): string | null {
  const a = text.trim().toLowerCase();
  return EMAIL.test(a) ? a : null;
}

const FOCUS = /^([01]\d|2[0-3]):([0-5]\d)-([01]\d|2[0-3]):([0-5]\d)$/;

/** Start and end of well-formed focus hours; anything else is none. */
export function readFocus(focus: string | null | undefined): { from: string; to: string } | null {
  if (typeof focus !== "string") return null;
  const m = FOCUS.exec(focus);
  return m ? { from: `${m[1]}:${m[2]}`, to: `${m[3]}:${m[4]}` } : null;
}

const isTexts = (v: unknown): v is string[] => Array.isArray(v) && v.every((x) => typeof x === "string");

/** The three lists, or null for an answer of any other shape. */
export function readOwnerAddresses(v: unknown): OwnerAddresses | null {
  if (typeof v !== "object" || v === null) return null;
  const o = v as Record<string, unknown>;
  if (!isTexts(o.signedIn) || !isTexts(o.connected) || !isTexts(o.aliases)) return null;
  return { signedIn: o.signedIn, connected: o.connected, aliases: o.aliases };
}
