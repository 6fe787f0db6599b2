// The Quests page's pure rules: reading quests, runs and outputs from the
// commands' answers field by field (a wrong type takes the default), the
// labels, durations and use lines, the start form's checks, and how an
// output is named and opened.

export type QuestStatus = "running" | "paused" | "stuck" | "done" | "stopped";
export type RunOutcome = "continue" | "done" | "stuck" | "failed";
export type OutputKind = "site" | "document" | "spreadsheet" | "deck" | "image" | "code" | "other";
export type OutputAction = "reveal" | "edit" | "open";

export interface Baton {
  did: string;
  found: string;
  nextAction: string;
  blocked: string | null;
  composed: boolean;
}

export interface Quest {
  id: string;
  account: string;
  goal: string;
  title: string;
  doneWhen: string | null;
  folder: string;
  status: QuestStatus;
  reason: string | null;
  baton: Baton | null;
  runs: number;
  failures: number;
  spentMs: number;
  budgetMs: number | null;
  maxRuns: number;
  nextAt: string | null;
  leasedUntil: string | null;
  createdAt: string;
  updatedAt: string;
  finishedAt: string | null;
  live: boolean;
}

export interface QuestRun {
  n: number;
  startedAt: string;
  finishedAt: string;
  ms: number;
  outcome: RunOutcome;
  excerpt: string | null;
}

export interface Output {
  rel: string;
  kind: OutputKind;
  action: OutputAction;
}

type Fields = Record<string, unknown>;

const isObject = (v: unknown): v is Fields => typeof v === "object" && v !== null && !Array.isArray(v);
const text = (v: unknown, fallback = "") => (typeof v === "string" ? v : fallback);
const textOrNull = (v: unknown) => (typeof v === "string" ? v : null);
const finite = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const finiteOrNull = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : null);
const oneOf = <T extends string>(v: unknown, values: readonly T[], fallback: T): T =>
  typeof v === "string" && (values as readonly string[]).includes(v) ? (v as T) : fallback;

const STATUSES: readonly QuestStatus[] = ["running", "paused", "stuck", "done", "stopped"];
const OUTCOMES: readonly RunOutcome[] = ["continue", "done", "stuck", "failed"];
const KINDS: readonly OutputKind[] = ["site", "document", "spreadsheet", "deck", "image", "code", "other"];
const ACTIONS: readonly OutputAction[] = ["reveal", "edit", "open"];

function readBaton(v: unknown): Baton | null {
  if (!isObject(v)) return null;
  return {
    did: text(v.did),
    found: text(v.found),
    nextAction: text(v.nextAction),
    blocked: textOrNull(v.blocked),
    composed: v.composed === true,
  };
}

/** One quest, or null for a record without an id. */
export function readQuest(v: unknown): Quest | null {
  if (!isObject(v) || typeof v.id !== "string" || !v.id) return null;
  const goal = text(v.goal);
  return {
    id: v.id,
    account: text(v.account),
    goal,
    title: text(v.title) || goal || "Untitled quest",
    doneWhen: textOrNull(v.doneWhen),
    folder: text(v.folder),
    status: oneOf(v.status, STATUSES, "paused"),
    reason: textOrNull(v.reason),
    baton: readBaton(v.baton),
    runs: finite(v.runs),
    failures: finite(v.failures),
    spentMs: finite(v.spentMs),
    budgetMs: finiteOrNull(v.budgetMs),
    maxRuns: finite(v.maxRuns),
    nextAt: textOrNull(v.nextAt),
    leasedUntil: textOrNull(v.leasedUntil),
    createdAt: text(v.createdAt),
    updatedAt: text(v.updatedAt),
    finishedAt: textOrNull(v.finishedAt),
    live: v.live === true,
  };
}

const listOf = <T>(v: unknown, read: (x: unknown) => T | null): T[] =>
  Array.isArray(v) ? v.map(read).filter((x): x is T => x !== null) : [];

export const readQuests = (v: unknown) => listOf(v, readQuest);

export function readRun(v: unknown): QuestRun | null {
  if (!isObject(v) || typeof v.n !== "number" || !Number.isFinite(v.n)) return null;
  return {
    n: v.n,
    startedAt: text(v.startedAt),
    finishedAt: text(v.finishedAt),
    ms: finite(v.ms),
    outcome: oneOf(v.outcome, OUTCOMES, "failed"),
    excerpt: textOrNull(v.excerpt),
  };
}

export const readRuns = (v: unknown) => listOf(v, readRun);

export function readOutput(v: unknown): Output | null {
  if (!isObject(v) || typeof v.rel !== "string" || !v.rel) return null;
  return { rel: v.rel, kind: oneOf(v.kind, KINDS, "other"), action: oneOf(v.action, ACTIONS, "open") };
}

export const readOutputs = (v: unknown) => listOf(v, readOutput);

// ---- Labels ---------------------------------------------------------------------

const STATUS_LABELS: Record<QuestStatus, string> = {
  running: "Working",
  paused: "Paused",
  stuck: "Needs you",
  done: "Done",
  stopped: "Stopped",
};

export const statusLabel = (q: Pick<Quest, "status" | "live">) => (q.live ? "Working now" : STATUS_LABELS[q.status]);

export const OUTCOME_LABELS: Record<RunOutcome, string> = {
  continue: "Kept going",
  done: "Finished",
  stuck: "Stopped for you",
  failed: "Failed",
};

export const KIND_LABELS: Record<OutputKind, string> = {
  site: "Site",
  document: "Document",
  spreadsheet: "Spreadsheet",
  deck: "Deck",
  image: "Image",
  code: "Code",
  other: "File",
};

/** "45 s", "2 min", "1 h 30 min", "2 h". */
export function duration(ms: number): string {
  const s = Math.round(ms / 1000);
  if (s < 60) return `${s} s`;
  const m = Math.round(s / 60);
  if (m < 60) return `${m} min`;
  const h = Math.floor(m / 60);
  const rest = m % 60;
  return rest ? `${h} h ${rest} min` : `${h} h`;
}

/** "{runs} of {maxRuns} runs · {spent} of {budget}", or "… · {spent} used" without a budget. */
export function useLine(q: Pick<Quest, "runs" | "maxRuns" | "spentMs" | "budgetMs">): string {
  const spent = duration(q.spentMs);
  const of = q.budgetMs === null ? `${spent} used` : `${spent} of ${duration(q.budgetMs)}`;
  return `${q.runs} of ${q.maxRuns} runs · ${of}`;
}

/** The use with " · {n} failed" when runs failed. */
export const usedFact = (q: Pick<Quest, "runs" | "maxRuns" | "spentMs" | "budgetMs" | "failures">) =>
  q.failures > 0 ? `${useLine(q)} · ${q.failures} failed` : useLine(q);

/** The row's line: a running quest's next action ("Starting." before any run); else its reason or next action. */
export function rowLine(q: Quest): string {
  const next = q.baton?.nextAction ?? "";
  if (q.status === "running") return next || (q.runs === 0 ? "Starting." : "");
  return q.reason || next;
}

const sameYear = (d: Date, now: Date) => d.getFullYear() === now.getFullYear();

/** "Sat 14 Mar, 09:00", with the year only when it is not this year. */
export function nextRunText(at: string, now = new Date()): string | null {
  const d = new Date(at);
  if (Number.isNaN(d.getTime())) return null;
  const weekday = d.toLocaleDateString("en-GB", { weekday: "short" });
  const date = d.toLocaleDateString("en-GB", { day: "numeric", month: "short", year: sameYear(d, now) ? undefined : "numeric" });
  const time = d.toLocaleTimeString("en-GB", { hour: "2-digit", minute: "2-digit" });
  return `${weekday} ${date}, ${time}`;
}

/** How long ago a run finished. */
export function finishedWhen(at: string, now = new Date()): string {
  const d = new Date(at);
  if (!at || Number.isNaN(d.getTime())) return "at an unknown time";
  const s = (now.getTime() - d.getTime()) / 1000;
  if (s < 90) return "just now";
  if (s < 3600) return `${Math.round(s / 60)} minutes ago`;
  if (s < 86400) {
    const h = Math.round(s / 3600);
    return h <= 1 ? "an hour ago" : `${h} hours ago`;
  }
  const date = d.toLocaleDateString("en-GB", { day: "numeric", month: "short", year: sameYear(d, now) ? undefined : "numeric" });
  return `on ${date}`;
}

export const runLine = (r: QuestRun, now = new Date()) => `${duration(r.ms)} · ${finishedWhen(r.finishedAt, now)}`;

// ---- Outputs ----------------------------------------------------------------------

/** The name shown for an output and the folder part beside it ("" for none). */
export function outputName(o: Pick<Output, "rel" | "kind">): { name: string; folder: string } {
  const parts = o.rel.split("/").filter(Boolean);
  const last = parts[parts.length - 1] ?? o.rel;
  if (o.kind === "site" && parts.length >= 2 && last.toLowerCase() === "index.html") {
    return { name: parts[parts.length - 2], folder: parts.slice(0, -2).join("/") };
  }
  return { name: last, folder: parts.slice(0, -1).join("/") };
}

export function outputButton(o: Pick<Output, "kind" | "action">): string {
  if (o.action === "reveal") return "Show in folder";
  if (o.action === "edit") return "Open in editor";
  return o.kind === "site" ? "Preview" : "Open";
}

// ---- Starting -----------------------------------------------------------------------

/** Empty, or a whole number of minutes above 0. */
export function budgetValid(budget: string): boolean {
  const b = budget.trim();
  return b === "" || (/^\d+$/.test(b) && Number(b) > 0);
}

export interface StartForm {
  goal: string;
  doneWhen: string;
  budget: string;
}

export const canStart = (f: StartForm, busy: boolean) => !busy && f.goal.trim() !== "" && budgetValid(f.budget);

/** The arguments of quest_start for a valid form. */
export function startArgs(f: StartForm, account: string, workspace: string | null) {
  const b = f.budget.trim();
  return {
    account,
    goal: f.goal.trim(),
    doneWhen: f.doneWhen.trim() || null,
    budgetMinutes: b === "" ? null : Number(b),
    maxRuns: null,
    workspace: workspace || null,
  } as const;
}

export const folderLine = (workspace: string | null) =>
  workspace
    ? `Ovel works in a new folder under ${workspace}/quests/.`
    : "Ovel works in a new folder in its own storage. Attach a folder first if you want the work to land with your files.";
