// The turns of a chat conversation: the in-memory form the view folds the
// stream into, the model messages built from them, the stored form and
// back, the title of a conversation, and the short texts a turn is read by.
// Everything here is pure so that the view stays a thin layer over it.
import type { ChatMessage, ChatThread, SourceRef, StoredTurn, StreamEvent } from "../../ipc/chat";

export interface ToolRecord {
  name: string;
  summary: string;
  ok: boolean;
  sources: SourceRef[];
}

export type FlowItem = { kind: "text"; text: string } | { kind: "tool"; tool: ToolRecord } | { kind: "steer"; text: string };

export interface Proposal {
  kind: string;
  title?: string | null;
  target?: string | null;
  reason?: string | null;
}

export interface Turn {
  role: "user" | "assistant";
  text: string;
  model?: string;
  ms?: number;
  tools?: ToolRecord[];
  flow?: FlowItem[];
  proposals?: Proposal[];
  error?: boolean;
  stopped?: boolean;
  /** Milliseconds since the epoch; never stored. */
  startedAt?: number;
}

// ---- Folding the stream ---------------------------------------------------------

/** Replaces the last turn by what `change` makes of it; no turn, no change. */
/**
 * Whether a text is empty or only whitespace, the same test as trimming it
 * without the trimmed copy: a streaming answer asks this of its whole text
 * several times a frame.
 */
export const isBlank = (text: string): boolean => !/\S/.test(text);

export function onLast(turns: Turn[], change: (t: Turn) => Turn): Turn[] {
  if (turns.length === 0) return turns;
  return [...turns.slice(0, -1), change(turns[turns.length - 1])];
}

const toolOf = (d: { name?: unknown; summary?: unknown; ok?: unknown; sources?: unknown }): ToolRecord => ({
  name: String(d.name ?? ""),
  summary: String(d.summary ?? ""),
  ok: d.ok === true,
  sources: Array.isArray(d.sources) ? (d.sources as SourceRef[]) : [],
});

/**
 * The streaming turn after one event of a model route. `approvalRequired`,
 * `toolStart` and `done` leave the text alone (the view handles them).
 */
export function foldEvent(t: Turn, e: StreamEvent, sentAt: number, now: number): Turn {
  const data = (e.data ?? {}) as Record<string, unknown>;
  switch (e.event) {
    case "token": {
      const text = String(data.text ?? "");
      const flow = t.flow ?? [];
      const last = flow[flow.length - 1];
      const next: FlowItem[] =
        last?.kind === "text" ? [...flow.slice(0, -1), { kind: "text", text: last.text + text }] : [...flow, { kind: "text", text }];
      return { ...t, text: t.text + text, flow: next };
    }
    case "toolDone": {
      const tool = toolOf(data);
      return { ...t, tools: [...(t.tools ?? []), tool], flow: [...(t.flow ?? []), { kind: "tool", tool }] };
    }
    case "error":
      return { ...t, text: String(data.message ?? ""), error: true };
    case "done":
      return { ...t, ms: Math.round(now - sentAt) };
    default:
      return t;
  }
}

/** The same for the cloud route, which keeps no flow. */
export function foldCloudEvent(t: Turn, e: { event: string; data?: unknown }, sentAt: number, now: number): Turn {
  const data = (e.data ?? {}) as Record<string, unknown>;
  switch (e.event) {
    case "token":
      return { ...t, text: t.text + String(data.text ?? "") };
    case "toolDone":
      return { ...t, tools: [...(t.tools ?? []), { name: String(data.name ?? ""), summary: "checked", ok: true, sources: [] }] };
    case "proposal":
      return {
        ...t,
        proposals: [
          ...(t.proposals ?? []),
          { kind: String(data.kind ?? ""), title: data.title as string | null, target: data.target as string | null, reason: data.reason as string | null },
        ],
      };
    case "error":
      return { ...t, text: String(data.message ?? ""), error: true };
    case "done":
      return { ...t, ms: Math.round(now - sentAt) };
    default:
      return t;
  }
}

// ---- Model messages -------------------------------------------------------------

export function toolNote(tools: readonly ToolRecord[]): string {
  const lines = tools.map((t) => (t.ok ? `- ${t.name}: ${t.summary}` : `- ${t.name} (failed): ${t.summary}`));
  return ["[tools you used this turn:", ...lines, "]"].join("\n");
}

/** The messages of a model turn: the agent's prompt, the history with its tool notes and steering, the new message. */
export function modelMessages(prompt: string, turns: readonly Turn[], text: string): ChatMessage[] {
  const out: ChatMessage[] = [];
  if (prompt.trim()) out.push({ role: "system", content: prompt.trim() });
  for (const t of turns) {
    const tools = t.tools ?? [];
    const parts = [t.error ? "" : t.text.trim(), tools.length ? toolNote(tools) : ""].filter((p) => p !== "");
    if (parts.length) out.push({ role: t.role, content: parts.join("\n\n") });
    for (const f of t.flow ?? []) if (f.kind === "steer") out.push({ role: "user", content: f.text });
  }
  out.push({ role: "user", content: text });
  return out;
}

/** A run id: a random UUID, or "run-{ms}-{base36}" where the platform has no UUID source. */
export function newRunId(c: { randomUUID?: () => string } | undefined = globalThis.crypto, now = Date.now()): string {
  if (c && typeof c.randomUUID === "function") return c.randomUUID();
  return `run-${now}-${Math.random().toString(36).slice(2, 10)}`;
}

/** A conversation id: a UUID v4, made by hand from random bytes where no UUID source exists. */
export function newConversationId(c: Partial<Crypto> | undefined = globalThis.crypto): string {
  if (c && typeof c.randomUUID === "function") return c.randomUUID();
  const b = new Uint8Array(16);
  if (c && typeof c.getRandomValues === "function") c.getRandomValues(b);
  else for (let i = 0; i < 16; i++) b[i] = Math.floor(Math.random() * 256);
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const h = Array.from(b, (x) => x.toString(16).padStart(2, "0")).join("");
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

// ---- Stored form ----------------------------------------------------------------

export const NEW_CONVERSATION = "New conversation";

export function conversationTitle(turns: readonly Turn[]): string {
  const first = turns.find((t) => t.role === "user")?.text.trim() ?? "";
  if (!first) return NEW_CONVERSATION;
  const line = first.split("\n").find((l) => l.trim() !== "") ?? first;
  return line.length > 72 ? `${line.slice(0, 72).trimEnd()}…` : line;
}

export function encodeTurn(t: Turn): StoredTurn {
  const tools = t.tools ?? [];
  const flow = t.flow ?? [];
  const encoded = flow.length ? JSON.stringify({ trail: tools, flow }) : tools.length ? JSON.stringify(tools) : null;
  return {
    role: t.role,
    text: t.text,
    model: t.model ?? null,
    ms: t.ms ?? null,
    tools: encoded,
    proposals: t.proposals?.length ? JSON.stringify(t.proposals) : null,
    error: t.error === true,
    stopped: t.stopped === true,
  };
}

function parsed(text: string | null): unknown {
  if (text == null) return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

export function decodeTurn(s: StoredTurn): Turn {
  const t: Turn = { role: s.role === "user" ? "user" : "assistant", text: s.text ?? "" };
  if (s.model) t.model = s.model;
  if (s.ms != null) t.ms = s.ms;
  if (s.error) t.error = true;
  if (s.stopped) t.stopped = true;
  const tools = parsed(s.tools);
  if (Array.isArray(tools)) {
    if (tools.length) t.tools = tools as ToolRecord[];
  } else if (tools && typeof tools === "object") {
    const { trail, flow } = tools as { trail?: unknown; flow?: unknown };
    if (Array.isArray(trail) && trail.length) t.tools = trail as ToolRecord[];
    if (Array.isArray(flow) && flow.length) t.flow = flow as FlowItem[];
  }
  const proposals = parsed(s.proposals);
  if (Array.isArray(proposals)) t.proposals = proposals as Proposal[];
  return t;
}

export function threadOf(id: string, account: string, agentId: string, startedAt: string, turns: readonly Turn[]): ChatThread {
  return { id, account, agentId, title: conversationTitle(turns), createdAt: startedAt, updatedAt: startedAt, turns: 0 };
}

// ---- How a turn reads -----------------------------------------------------------

/** "a", "a and b", "a, b and c". */
export function joinAnd(parts: readonly string[]): string {
  if (parts.length <= 1) return parts.join("");
  return `${parts.slice(0, -1).join(", ")} and ${parts[parts.length - 1]}`;
}

const PHRASES: Record<string, string> = {};
for (const [names, phrase] of [
  ["list_mail read_mail search_mail list_chains read_chain history_with", "read your mail"],
  ["list_events", "checked your calendar"],
  ["now", "checked the date"],
  ["list_tasks read_task", "read your tasks"],
  ["create_task update_task", "changed your tasks"],
  ["list_people read_person", "looked someone up"],
  ["read_brief", "read your brief"],
  ["search_web", "searched the web"],
  ["fetch_url", "read a web page"],
  ["list_files read_file list_docs read_doc", "read your folder"],
  ["write_doc", "wrote a document"],
  ["read_memory", "read memory"],
  ["remember", "saved to memory"],
  ["create_agent", "created an agent"],
  ["delegate", "delegated to a helper"],
  ["ask_claude", "asked Claude"],
] as const)
  for (const n of names.split(" ")) PHRASES[n] = phrase;

export function workSummary(tools: readonly ToolRecord[]): string {
  const phrases: string[] = [];
  for (const t of tools) {
    const i = t.name.lastIndexOf("__");
    const name = i >= 0 ? t.name.slice(i + 2) : t.name;
    const p = PHRASES[name] ?? `ran ${name}`;
    if (!phrases.includes(p)) phrases.push(p);
  }
  if (!phrases.length) return "No steps";
  const s = joinAnd(phrases);
  return s.charAt(0).toUpperCase() + s.slice(1);
}

/** The work (up to and including the last tool item) and the message after it. */
export function splitFlow(t: Turn): { work: FlowItem[]; message: FlowItem[] } {
  const flow: FlowItem[] = t.flow ?? (isBlank(t.text) ? [] : [{ kind: "text", text: t.text }]);
  let last = -1;
  flow.forEach((f, i) => {
    if (f.kind === "tool") last = i;
  });
  return { work: flow.slice(0, last + 1), message: flow.slice(last + 1) };
}

export const KIND_WORDS: Record<string, [string, string, string]> = {
  message: ["message", "message", "messages"],
  chain: ["thread", "conversation", "conversations"],
  web: ["web", "web page", "web pages"],
  file: ["file", "file", "files"],
  memory: ["memory", "memory note", "memory notes"],
};

/** The sources of all tools without repeats, in first-seen order. */
export function readSources(tools: readonly ToolRecord[]): SourceRef[] {
  const seen = new Set<string>();
  const out: SourceRef[] = [];
  for (const t of tools)
    for (const s of t.sources ?? []) {
      const key = `${s.kind}\u0000${s.id ? `id:${s.id}` : `label:${s.label}`}`;
      if (seen.has(key)) continue;
      seen.add(key);
      out.push(s);
    }
  return out;
}

/** "Ovel read 1 message, 3 conversations and 2 web pages". */
export function readLine(sources: readonly SourceRef[]): string {
  const counts = new Map<string, number>();
  for (const s of sources) counts.set(s.kind, (counts.get(s.kind) ?? 0) + 1);
  const parts = [...counts].map(([kind, n]) => {
    const w = KIND_WORDS[kind];
    return w ? `${n} ${n === 1 ? w[1] : w[2]}` : `${n} ${kind}`;
  });
  return `Ovel read ${joinAnd(parts)}`;
}

/** The memory line of a turn, or none. */
export function memoryLine(tools: readonly ToolRecord[]): string | null {
  const remembers = tools.filter((t) => t.name === "remember");
  if (remembers.some((t) => t.ok)) return "Saved to your memory.";
  const failed = remembers.find((t) => !t.ok);
  return failed ? `Not saved — ${failed.summary}` : null;
}

export function proposalLine(p: Proposal): string {
  const head =
    p.kind === "update"
      ? p.target
        ? `Update ${p.target}`
        : `(${p.kind}, target not given)`
      : p.title
        ? `New doc ${p.title}`
        : `(${p.kind}, target not given)`;
  return p.reason ? `${head} — ${p.reason}` : head;
}

/** What a link reads as: its text, then " ({target})" when that differs, "mailto:" dropped. */
export function linkText(text: string, href: string | null | undefined): string {
  const target = (href ?? "").replace(/^mailto:/i, "");
  return !target || target === text ? text : `${text} (${target})`;
}
