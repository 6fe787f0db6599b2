// The pure rules of what Ovel has done with the mailbox and what it is doing
// now: reading the two answers strictly, the status of each stage, its hint,
// and the now line. A progress answer with one field of the wrong type is no
// progress at all, so a half-understood answer never shows wrong figures.
import type { MailProgress, StageProgress } from "../../ipc/mail";
import { relativePast } from "../../lib/format";
import { PROGRESS } from "./texts";

export const STAGES = ["downloaded", "read", "summarised"] as const;
export type Stage = (typeof STAGES)[number];

/** Past these, a stage whose last progress is older is paused. */
const STALL_MS: Record<Stage, number> = {
  downloaded: 25 * 60_000,
  read: 45 * 60_000,
  summarised: 45 * 60_000,
};

type Fields = Record<string, unknown>;

const isObject = (v: unknown): v is Fields => typeof v === "object" && v !== null && !Array.isArray(v);
const isNumber = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const isTextOrNull = (v: unknown): v is string | null => v === null || typeof v === "string";

function readStage(v: unknown): StageProgress | null {
  if (!isObject(v)) return null;
  const { done, total, waiting, lastHour, lastAt } = v;
  if (!isNumber(done) || !isNumber(total) || !isNumber(lastHour) || !isTextOrNull(lastAt)) return null;
  if (waiting !== undefined && !isNumber(waiting)) return null;
  return waiting === undefined ? { done, total, lastHour, lastAt } : { done, total, waiting, lastHour, lastAt };
}

/** Text, null, or absent (read as null); undefined for anything else. */
const optionalText = (v: unknown): string | null | undefined => (v === undefined ? null : isTextOrNull(v) ? v : undefined);

export function readProgress(v: unknown): MailProgress | null {
  if (!isObject(v)) return null;
  const downloaded = readStage(v.downloaded);
  const read = readStage(v.read);
  const summarised = readStage(v.summarised);
  if (!downloaded || !read || !summarised) return null;
  if (!isTextOrNull(v.account) || !isTextOrNull(v.address)) return null;
  if (!isNumber(v.withText) || !isNumber(v.withSummary) || typeof v.measuredAt !== "string") return null;
  const lastAttemptAt = optionalText(v.lastAttemptAt);
  const lastTrouble = optionalText(v.lastTrouble);
  const lastPartial = optionalText(v.lastPartial);
  if (lastAttemptAt === undefined || lastTrouble === undefined || lastPartial === undefined) return null;
  return {
    account: v.account,
    address: v.address,
    downloaded,
    withText: v.withText,
    read,
    summarised,
    withSummary: v.withSummary,
    waitingForUnlock: v.waitingForUnlock === true,
    lastAttemptAt,
    lastTrouble,
    lastPartial,
    textWaits: v.textWaits === true,
    measuredAt: v.measuredAt,
  };
}

/** Whether the last read of the mailboxes failed: the downloads wait on the next one that does not. */
export const readingFails = (p: MailProgress) => p.address !== null && !!p.lastTrouble?.trim();

/** A line about the last read in its three parts: the lead, when (which changes with the clock) and why. */
export interface FailureParts {
  lead: string;
  when: string;
  why: string;
}

/** When and why the last read of the mailboxes failed, in parts, or null after a clean one. */
export function failureParts(p: MailProgress, now: Date): FailureParts | null {
  if (!readingFails(p)) return null;
  const why = p.lastTrouble!.trim().replace(/\.$/, "");
  return PROGRESS.readFailedParts(relativePast(p.lastAttemptAt, now), why);
}

/** When and why the last read of the mailboxes failed, or null after a clean one. */
export function failureLine(p: MailProgress, now: Date): string | null {
  const parts = failureParts(p, now);
  return parts && parts.lead + parts.when + parts.why;
}

/** Whether the last read went through but left something for the next one. */
const readingWaits = (p: MailProgress) => p.address !== null && !!p.lastPartial?.trim();

/** When the last read went through, and what it left waiting and why, in parts; null when it left nothing. */
export function partialParts(p: MailProgress, now: Date): FailureParts | null {
  if (!readingWaits(p)) return null;
  const waits = p.lastPartial!.trim().replace(/\.$/, "");
  return PROGRESS.readPartlyParts(relativePast(p.lastAttemptAt, now), waits);
}

/** The same as one line. */
export function partialLine(p: MailProgress, now: Date): string | null {
  const parts = partialParts(p, now);
  return parts && parts.lead + parts.when + parts.why;
}

export type Tone = "done" | "moving" | "paused";

export interface StageStatus {
  tone: Tone;
  text: string;
  /** Done over total, from 0 to 1. */
  share: number;
  count: string;
}

function parse(text: string | null): Date | null {
  if (!text) return null;
  const d = new Date(text);
  return Number.isNaN(d.getTime()) ? null : d;
}

const sameDay = (a: Date, b: Date) =>
  a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();

/** The hour and minute today, else weekday, day, month, hour and minute. */
function pausedTime(d: Date, now: Date): string {
  const time: Intl.DateTimeFormatOptions = { hour: "2-digit", minute: "2-digit" };
  const options = sameDay(d, now) ? time : { weekday: "short", day: "numeric", month: "short", ...time };
  return new Intl.DateTimeFormat(undefined, options as Intl.DateTimeFormatOptions).format(d);
}

function timeLeft(remaining: number, lastHour: number): string | null {
  if (lastHour <= 0) return null;
  const hours = remaining / lastHour;
  if (hours < 1) return PROGRESS.underAnHour;
  if (hours < 36) {
    const n = Math.round(hours);
    return n === 1 ? PROGRESS.anHour : PROGRESS.hours(n);
  }
  return PROGRESS.days(Math.round(hours / 24));
}

/**
 * The stage's tone, status line, bar and count. What is left is what the
 * stage says still waits (a read conversation that received mail is done
 * and waiting again), else total − done. While reading the mailboxes fails
 * the downloads stand still, so they promise no time.
 */
export function stageStatus(
  stage: Stage,
  p: StageProgress,
  now: Date,
  waitingForUnlock: boolean,
  readFailing = false,
  textWaits = false,
): StageStatus {
  const remaining = Math.max(0, p.waiting ?? p.total - p.done);
  const share = p.total > 0 ? Math.min(1, p.done / p.total) : 0;
  const count = PROGRESS.count(p.done, p.total);
  if (p.total === 0) return { tone: "done", text: PROGRESS.nothingYet, share: 0, count };
  if (remaining === 0) return { tone: "done", text: PROGRESS.caughtUp, share: 1, count };
  if (stage === "downloaded" && waitingForUnlock) return { tone: "paused", text: PROGRESS.waitingForUnlock, share, count };
  if (stage === "downloaded" && readFailing) return { tone: "paused", text: PROGRESS.heldUp, share, count };
  // A read that went through with some text left for the next: the
  // downloads go on, and say what waits.
  const waits = stage === "downloaded" && textWaits ? ` · ${PROGRESS.textWaits}` : "";
  const last = parse(p.lastAt);
  if (!last || now.getTime() - last.getTime() > STALL_MS[stage]) {
    const text = p.lastAt ? PROGRESS.pausedSince(last ? pausedTime(last, now) : PROGRESS.unknownTime) : PROGRESS.notStarted;
    return { tone: "paused", text: text + waits, share, count };
  }
  const left = timeLeft(remaining, p.lastHour);
  return { tone: "moving", text: PROGRESS.lastHour(p.lastHour) + (left ? ` · ${left}` : "") + waits, share, count };
}

export function stageHint(stage: Stage, p: MailProgress): string {
  if (stage === "downloaded") {
    const noText = p.downloaded.done - p.withText;
    return PROGRESS.hints.downloaded + (noText > 0 ? PROGRESS.hints.noText(noText) : "");
  }
  if (stage === "read") return PROGRESS.hints.read;
  return PROGRESS.hints.summarised(p.withSummary);
}

// ---- What runs now -------------------------------------------------------------

export interface DoingItem {
  pass: string;
  what: string;
  since: string;
  subject: string | null;
  model: string | null;
  step: [number, number] | null;
}

export interface RunningItem {
  key: string;
  says: string;
  since: string;
}

export interface OvelDoing {
  doing: DoingItem[];
  running: RunningItem[];
  /** The model that answered last and when. */
  lastModel: [string, string] | null;
  /** The local model server's sentence when it answered earlier and does not now. */
  modelTrouble: string | null;
}

function readStep(v: unknown): [number, number] | null | undefined {
  if (v === null || v === undefined) return null;
  if (Array.isArray(v) && v.length === 2 && isNumber(v[0]) && isNumber(v[1])) return [v[0], v[1]];
  return undefined;
}

function readDoingItem(v: unknown): DoingItem | null {
  if (!isObject(v)) return null;
  const { pass, what, since, subject, model } = v;
  const step = readStep(v.step);
  if (typeof pass !== "string" || typeof what !== "string" || typeof since !== "string") return null;
  if (!isTextOrNull(subject) || !isTextOrNull(model) || step === undefined) return null;
  return { pass, what, since, subject, model, step };
}

function readRunningItem(v: unknown): RunningItem | null {
  if (!isObject(v)) return null;
  const { key, says, since } = v;
  return typeof key === "string" && typeof says === "string" && typeof since === "string" ? { key, says, since } : null;
}

const kept = <T>(list: unknown, read: (v: unknown) => T | null): T[] =>
  Array.isArray(list) ? list.map(read).filter((x): x is T => x !== null) : [];

/** The running answer cleaned: malformed items dropped; null for anything that is not an object. */
export function readDoing(v: unknown): OvelDoing | null {
  if (!isObject(v)) return null;
  const m = v.lastModel;
  const lastModel: [string, string] | null =
    Array.isArray(m) && m.length === 2 && typeof m[0] === "string" && typeof m[1] === "string" ? [m[0], m[1]] : null;
  const modelTrouble = typeof v.modelTrouble === "string" && v.modelTrouble.trim() ? v.modelTrouble.trim() : null;
  return { doing: kept(v.doing, readDoingItem), running: kept(v.running, readRunningItem), lastModel, modelTrouble };
}

/** Under 90 seconds in seconds, under 90 minutes in minutes, else in hours; each rounded. */
export function elapsed(ms: number): string {
  const s = Math.max(0, ms) / 1000;
  if (s < 90) return `${Math.round(s)}s`;
  if (s < 90 * 60) return `${Math.round(s / 60)} min`;
  return `${Math.round(s / 3600)} h`;
}

function ageOf(text: string, now: Date): number | null {
  const d = parse(text);
  return d ? now.getTime() - d.getTime() : null;
}

function lastAnswered(lastModel: OvelDoing["lastModel"], now: Date, withinMs: number): string {
  if (!lastModel) return "";
  const age = ageOf(lastModel[1], now);
  return age !== null && age <= withinMs ? PROGRESS.lastAnswered(lastModel[0], elapsed(age)) : "";
}

/** Whether the dot of the now line is live. */
export const isBusy = (d: OvelDoing) => d.doing.length > 0 || d.running.length > 0;

/**
 * The now line; with `timed` false, what of it is news: without how long
 * anything has run or since a model answered, which change with every
 * tick of the poll and would be announced with each.
 */
export function nowLine(d: OvelDoing, now: Date, timed = true): string {
  const first = d.doing[0];
  if (first) {
    let line = first.what;
    if (first.subject !== null) line += first.pass === "mail" ? ` · ${first.subject}` : ` “${first.subject}”`;
    if (first.model) line += ` with ${first.model}`;
    const age = ageOf(first.since, now);
    if (age !== null && timed) line += ` · ${elapsed(age)}`;
    if (first.step) line += ` · ${first.step[0]} of ${first.step[1]}`;
    return line;
  }
  // When it last answered is true, but not the whole truth once the local
  // model server has stopped answering.
  const trouble = d.modelTrouble ? ` · ${d.modelTrouble.replace(/\.$/, "")}` : "";
  const running = d.running[0];
  if (running) {
    const age = ageOf(running.since, now);
    if (!timed) return running.says + trouble;
    const head = age !== null ? PROGRESS.started(running.says, elapsed(age)) : running.says;
    return head + lastAnswered(d.lastModel, now, 2 * 60_000) + trouble;
  }
  if (!timed) return PROGRESS.idle + trouble;
  return PROGRESS.idle + lastAnswered(d.lastModel, now, 60 * 60_000) + trouble;
}
