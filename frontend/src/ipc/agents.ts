// The agent store: the roster of one account, its changes, approval of an
// agent the assistant made, and the two-way sync with the cloud.
import type { Route } from "./commands";
import { invoke } from "./client";

export type Tier = "corpus" | "reach" | "pipeline";
export type AgentRoute = Route | "default";

/** One stored agent, as the store answers it. */
export interface AgentRow {
  id: string;
  account: string;
  name: string;
  role: string;
  remit: string;
  prompt: string;
  model: string | null;
  route: AgentRoute | string;
  tier: Tier | string;
  canCreateAgents: boolean;
  parentId: string | null;
  depth: number;
  createdBy: string | null;
  approvedAt: string | null;
  createdAt: string;
  updatedAt?: string;
  archivedAt?: string | null;
  remoteId?: string | null;
}

export interface NewAgent {
  name: string;
  remit: string;
  prompt: string;
  model: string | null;
  tier: Tier | string;
  route: AgentRoute | string;
}

export interface SyncedAgents {
  pushed: number;
  updated: number;
  pulled: number;
  alreadyThere: number;
  notOurs: number;
  trouble: string[];
}

export const agentsList = (account: string) => invoke<AgentRow[]>("agents_list", { account });
export const agentsCreate = (account: string, draft: NewAgent, canCreateAgents: boolean | null) =>
  invoke<AgentRow>("agents_create", { account, draft, canCreateAgents });
export const agentsUpdate = (agent: AgentRow) => invoke<AgentRow>("agents_update", { agent });
export const agentsArchive = (id: string) => invoke<null>("agents_archive", { id });
export const approveAgent = (id: string) => invoke<null>("approve_agent", { id });
export const agentsSync = (account: string) => invoke<SyncedAgents>("agents_sync", { account });
