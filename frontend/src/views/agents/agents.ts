// The Agents page's pure rules: the facts line under each agent, the
// editor's name clash and save checks, and what a change of route does to
// the chosen model.
import { claudeModelLabel, fits, orDefault, routeLabel, tierLabel, type Agent } from "../../agents/model";
import type { Route } from "../../ipc/commands";

/** The facts of an agent, joined with " · " by the page. */
export function agentFacts(agent: Agent, fallbackModel: string | null, open: number): string[] {
  const facts: string[] = [];
  const r = agent.registry;
  if (r) {
    facts.push(tierLabel(r.tier), routeLabel(r.route));
    if (agent.model) facts.push(agent.model.startsWith("claude-") ? claudeModelLabel(agent.model) : agent.model);
    if (r.canCreateAgents) facts.push("can hire");
    if (r.createdBy === "ovel") facts.push("made by Ovel");
  } else {
    facts.push(agent.model || fallbackModel || "no model");
  }
  if (open > 0) facts.push(`${open} open`);
  return facts;
}

const key = (name: string) => name.trim().toLowerCase();

/** Whether another agent already has this name, trimmed and ignoring case. */
export function nameClashes(agents: readonly Agent[], draft: Pick<Agent, "id" | "name">): boolean {
  const k = key(draft.name);
  return k !== "" && agents.some((a) => a.id !== draft.id && key(a.name) === k);
}

/** A name, no clash, and a job unless the agent exists already. */
export function canSave(agents: readonly Agent[], draft: Agent): boolean {
  const exists = agents.some((a) => a.id === draft.id);
  return draft.name.trim() !== "" && !nameClashes(agents, draft) && (exists || draft.role.trim() !== "");
}

/** The agent as saved: its name and job trimmed. */
export const trimmed = (draft: Agent): Agent => ({ ...draft, name: draft.name.trim(), role: draft.role.trim() });

/** The route a registry agent's model must fit: the app's for the app default. */
export const effectiveRoute = (route: string, appRoute: Route): Route => orDefault<Route>(route, appRoute);

/** The model kept after a change of route: only one that fits the new effective route. */
export function modelAfterRoute(model: string | null, route: string, appRoute: Route): string | null {
  return model && fits(effectiveRoute(route, appRoute), model) ? model : null;
}
