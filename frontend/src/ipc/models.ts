// Where work runs: the local model server's models, the AI configuration
// (one route and model per kind of work) and which routes can answer now.
import type { Route } from "./commands";
import { invoke } from "./client";

export type ActionId = "chat" | "agents" | "brief" | "quests" | "mail";
export type Provider = "claude" | "openai";
export type Flavour = "cli" | "api";

export interface ActionRow {
  id: ActionId | string;
  label: string;
  blurb: string;
  route: Route;
  model: string | null;
  allowed: Route[];
  locked?: string | null;
  needsChoice: boolean;
}

export interface ProviderStatus {
  provider: Provider;
  flavour: Flavour;
  cliPath: string | null;
  cliSource: string | null;
  cliProblem: string | null;
  hasKey: boolean;
  capPerDay: number | null;
  usedToday: number;
  ready: boolean;
  why: string | null;
}

export interface AiConfig {
  actions: ActionRow[];
  claude: ProviderStatus;
  openai: ProviderStatus;
}

export interface Availability {
  route: Route;
  ready: boolean;
  why: string | null;
  models: string[];
}

export const listModels = () => invoke<string[]>("list_models");
export const aiConfig = () => invoke<AiConfig>("ai_config");
/** Every kind of work to one route; `model` null leaves the choice to the route. */
export const setAiAll = (route: Route, model: string | null = null) => invoke<AiConfig>("set_ai_all", { route, model });
export const modelRoutes = () => invoke<Availability[]>("model_routes");

// Each change answers the whole new configuration.
/** `model` null is the route's automatic or default model. */
export const setAiAction = (action: ActionId, route: Route, model: string | null) =>
  invoke<AiConfig>("set_ai_action", { action, route, model });
export const setProviderFlavour = (provider: Provider, flavour: Flavour) =>
  invoke<AiConfig>("set_provider_flavour", { provider, flavour });
/** `path` null goes back to finding the tool automatically. */
export const setProviderCli = (provider: Provider, path: string | null) =>
  invoke<AiConfig>("set_provider_cli", { provider, path });
/** `key` null removes the saved key. */
export const setProviderKey = (provider: Provider, key: string | null) =>
  invoke<AiConfig>("set_provider_key", { provider, key });
/** `tokens` null is no cap. */
export const setProviderCap = (provider: Provider, tokens: number | null) =>
  invoke<AiConfig>("set_provider_cap", { provider, tokens });
