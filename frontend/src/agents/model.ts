// The front end's agent model: the agent record views use, the built-in
// chief of staff, the tool tiers and routes with their labels, the vendor
// model catalogue, and the small rules that decide whether a model fits a
// route and which model an agent run takes.
import type { AgentRow } from "../ipc/agents";
import type { Route } from "../ipc/commands";
import catalogueJson from "./catalogue.json";

export interface Registry {
  account: string;
  tier: string;
  route: string;
  depth: number;
  parentId: string | null;
  createdBy: string | null;
  approvedAt: string | null;
  canCreateAgents: boolean;
  isChiefOfStaff: boolean;
}

export interface Agent {
  id: string;
  name: string;
  /** The one-line remit. */
  role: string;
  prompt: string;
  model: string | null;
  builtin: boolean;
  createdAt: string;
  /** Only for agents that come from the agent store. */
  registry?: Registry;
}

export const BUILTIN_ID = "ovel";

export const BUILTIN_PROMPT = [
  "You are Ovel, chief of staff to a founder.",
  "",
  "Your job is to save them the half hour a day they spend on their inbox, their calendar and their follow-ups. You read everything, you surface what matters, and you say what you already handled.",
  "",
  "How you write:",
  "- Lead with the fact. The first sentence should be worth reading on its own.",
  "- Short sentences. No preamble, no summary of what you are about to say.",
  "- Name people and amounts exactly. Never approximate a number you were given.",
  "- If you do not know, say so in one clause and move on.",
  "",
  "What you never do:",
  "- Never invent a meeting, a message, a person or a commitment.",
  "- Never send, reply, pay or accept anything. You draft; the founder sends.",
  "- Never give investment or legal advice. Say it is not your call.",
].join("\n");

export const BUILTIN_AGENT: Agent = Object.freeze({
  id: BUILTIN_ID,
  name: "Ovel",
  role: "Chief of staff",
  prompt: BUILTIN_PROMPT,
  model: null,
  builtin: true,
  createdAt: "2026-08-30T00:00:00.000Z",
});

/** A fresh agent with nothing filled in. */
export function blankAgent(now = new Date()): Agent {
  return { id: crypto.randomUUID(), name: "", role: "", prompt: "", model: null, builtin: false, createdAt: now.toISOString() };
}

/** A stored row as views use it; the chief of staff is the row whose role is `cos`. */
export function agentFromRow(row: AgentRow): Agent {
  const cos = row.role === "cos";
  return {
    id: row.id,
    name: row.name,
    role: row.remit,
    prompt: row.prompt,
    model: row.model ?? null,
    builtin: cos,
    createdAt: row.createdAt,
    registry: {
      account: row.account,
      tier: row.tier,
      route: row.route,
      depth: row.depth,
      parentId: row.parentId ?? null,
      createdBy: row.createdBy ?? null,
      approvedAt: row.approvedAt ?? null,
      canCreateAgents: row.canCreateAgents,
      isChiefOfStaff: cos,
    },
  };
}

// ---- Tiers and routes ---------------------------------------------------------

export interface Choice<V extends string = string> {
  value: V;
  label: string;
  blurb: string;
}

export const TIERS: readonly Choice[] = [
  { value: "corpus", label: "Mail only", blurb: "Reads your mail and conversations. No files, no shell, no network." },
  { value: "reach", label: "Mail and the web", blurb: "Mail, plus fetching public pages. No tool does the fetching yet." },
  { value: "pipeline", label: "Mail and your folder", blurb: "Mail, plus reading and writing in the attached folder." },
];

export type AgentRoute = Route | "default";

export const AGENT_ROUTES: readonly Choice<AgentRoute>[] = [
  { value: "default", label: "App default", blurb: "Follows the Runs-on choice in the account menu." },
  { value: "local", label: "Your Machine", blurb: "Ollama. Free, private, works offline." },
  {
    value: "claude",
    label: "Claude",
    blurb: "Stronger and slower. Your Claude subscription with Claude's own tools, or your Anthropic key.",
  },
  { value: "openai", label: "OpenAI", blurb: "Codex on your ChatGPT subscription, or your OpenAI key. Spends what you pay for." },
  {
    value: "ovel",
    label: "Ovel Cloud",
    blurb:
      "Ovel's own model and memory, on the server, for chat. Every turn appears in your cockpit as a conversation. Tasks cannot run here: set where agents run in Integrations › AI.",
  },
];

export const tierLabel = (tier: string | null | undefined) =>
  TIERS.find((t) => t.value === tier)?.label ?? TIERS[0].label;

export const routeLabel = (route: string | null | undefined) =>
  AGENT_ROUTES.find((r) => r.value === route)?.label ?? AGENT_ROUTES[0].label;

const PROVIDER_NAMES: Readonly<Record<Route, string>> = {
  ovel: "Ovel AI",
  local: "Local LLM",
  claude: "Claude",
  openai: "OpenAI",
};

/** The name of a route as a provider. */
export const providerName = (route: Route) => PROVIDER_NAMES[route];

// ---- The model catalogue --------------------------------------------------------

export interface CatalogueModel {
  id: string;
  label: string;
  /** Dollars per million tokens, in and out. */
  price: string;
  recommended: boolean;
  note: string | null;
}

export const CATALOGUE: Readonly<Record<"claude" | "openai", readonly CatalogueModel[]>> = catalogueJson;

/** The catalogue rows of `claude` or `openai`; none for the other routes. */
export function catalogue(route: string): readonly CatalogueModel[] {
  return route === "claude" || route === "openai" ? CATALOGUE[route] : [];
}

export interface ModelChoice {
  id: string | null;
  label: string;
}

/** The models a picker offers on a route. */
export function choices(route: string, localNames: readonly string[]): ModelChoice[] {
  if (route === "local") return localNames.map((n) => ({ id: n, label: n }));
  if (route === "claude" || route === "openai")
    return [{ id: null, label: "Default" }, ...CATALOGUE[route].map((m) => ({ id: m.id, label: m.label }))];
  return [];
}

function labelIn(list: readonly CatalogueModel[], id: string | null | undefined): string {
  if (!id) return "Default";
  return list.find((m) => m.id === id)?.label ?? id;
}

export const claudeModelLabel = (id: string | null | undefined) => labelIn(CATALOGUE.claude, id);
export const openaiModelLabel = (id: string | null | undefined) => labelIn(CATALOGUE.openai, id);

/** "{model} · Claude", "{model} · OpenAI", "Ovel", or the local model's name ("no model"). */
export function routeModelLabel(route: Route, model: string | null | undefined): string {
  switch (route) {
    case "claude":
      return `${claudeModelLabel(model)} · Claude`;
    case "openai":
      return `${openaiModelLabel(model)} · OpenAI`;
    case "ovel":
      return "Ovel";
    default:
      return model || "no model";
  }
}

/** Whether a model id can run on a route, by its prefix. */
export function fits(route: string, model: string): boolean {
  const claude = model.startsWith("claude-");
  const gpt = model.startsWith("gpt-");
  switch (route) {
    case "claude":
      return claude;
    case "openai":
      return gpt;
    case "local":
      return !claude && !gpt;
    default:
      return false;
  }
}

/** The first candidate that is set and fits the route; none on `ovel`. */
export function pick(route: string, ...candidates: Array<string | null | undefined>): string | null {
  if (route === "ovel") return null;
  return candidates.find((c): c is string => !!c && fits(route, c)) ?? null;
}

/** The fallback when the value is absent or `default`. */
export function orDefault<T extends string>(value: string | null | undefined, fallback: T): T {
  return (!value || value === "default" ? fallback : value) as T;
}

export interface RunPlan {
  route: Route;
  model: string | null;
  label: string;
}

/** Where an agent's run goes and with which model. */
export function runPlan(
  agentRoute: string | null | undefined,
  agentModel: string | null | undefined,
  appRoute: Route,
  appLocalModel: string | null | undefined,
  appRemoteModel: string | null | undefined,
): RunPlan {
  const route = orDefault<Route>(agentRoute, appRoute);
  const model = pick(route, agentModel, route === "local" ? appLocalModel : appRemoteModel);
  return { route, model, label: routeModelLabel(route, model) };
}

// ---- The roster -----------------------------------------------------------------

export const isChiefOfStaff = (agent: Agent) => (agent.registry ? agent.registry.isChiefOfStaff : agent.builtin);

/** Whether the chat view talks to the cloud assistant for this agent. */
export function goesToCloud(agent: Agent, mayChatWithCloud: boolean, appRoute: Route): boolean {
  return mayChatWithCloud && isChiefOfStaff(agent) && orDefault(agent.registry?.route, appRoute) === "ovel";
}

export function chiefOfStaff(agents: readonly Agent[]): Agent {
  return agents.find((a) => a.registry?.isChiefOfStaff) ?? agents.find((a) => a.builtin) ?? BUILTIN_AGENT;
}

export function agentById(agents: readonly Agent[], id: string | null | undefined): Agent {
  return agents.find((a) => a.id === id) ?? agents.find((a) => a.builtin) ?? BUILTIN_AGENT;
}

/** Built-in agents first, then the newest first; equal ones keep their order. */
export function rosterOrder(agents: readonly Agent[]): Agent[] {
  return agents
    .map((a, i) => ({ a, i, t: Date.parse(a.createdAt) }))
    .sort((x, y) => {
      if (x.a.builtin !== y.a.builtin) return x.a.builtin ? -1 : 1;
      const tx = Number.isNaN(x.t) ? -Infinity : x.t;
      const ty = Number.isNaN(y.t) ? -Infinity : y.t;
      return tx === ty ? x.i - y.i : ty - tx;
    })
    .map((x) => x.a);
}

/** "?" for no name; two letters of a one-word name; else the first and last words' first letters. */
export function initials(name: string): string {
  const words = name.trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return "?";
  if (words.length === 1) return [...words[0]].slice(0, 2).join("").toUpperCase();
  const first = [...words[0]][0];
  const last = [...words[words.length - 1]][0];
  return (first + last).toUpperCase();
}
