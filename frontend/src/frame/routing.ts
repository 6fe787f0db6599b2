// Where work runs, as the frame reads it: the local models with the one
// chosen, the AI configuration and which routes can answer. Both are read
// on start and whenever the window gains focus; every failure is silent.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { Route } from "../ipc/commands";
import { aiConfig as readAiConfig, listModels, modelRoutes, setAiAll as sendAiAll } from "../ipc/models";
import type { ActionRow, AiConfig, Availability } from "../ipc/models";
import type { ReaderStatus } from "../ipc/reader";

// "absent": the list of local models could not be read and no model server
// is installed here, which is not the same as one that does not answer.
export type Health = "unknown" | "up" | "down" | "absent";

/**
 * The local models' health as the chat and the account menu tell it: a list
 * that could not be read from a server the reader status finds installed
 * nowhere here is a missing server, not a silent one.
 */
export function localHealth(health: Health, reader: ReaderStatus | null): Health {
  const missing = !!reader && !reader.installed && !reader.remote;
  return health === "down" && missing ? "absent" : health;
}

const PREFERRED = ["llama3.1", "granite3.1-dense", "gemma4", "qwen3"];

/** The chosen model stays while listed; else the first of the preferred families; else the first name. */
export function chooseLocalModel(names: readonly string[], current: string | null): string | null {
  if (current && names.includes(current)) return current;
  for (const prefix of PREFERRED) {
    const hit = names.find((n) => n.startsWith(prefix));
    if (hit) return hit;
  }
  return names[0] ?? null;
}

export const actionOf = (config: AiConfig | null, id: string): ActionRow | null =>
  config?.actions?.find((a) => a.id === id) ?? null;

export interface RouteChoice {
  route: Route;
  remoteModel: string | null;
}

/** The chat action's route (`local` without one), and its model when it runs elsewhere. */
export function chatRouteOf(config: AiConfig | null): RouteChoice {
  const chat = actionOf(config, "chat");
  const route = chat?.route ?? "local";
  return { route, remoteModel: chat && route !== "local" ? chat.model : null };
}

/** The agents action's route (`ovel` while it needs a choice), else the chat route. */
export function agentsRouteOf(config: AiConfig | null): RouteChoice {
  const agents = actionOf(config, "agents");
  if (!agents) return { route: chatRouteOf(config).route, remoteModel: null };
  const route = agents.needsChoice ? "ovel" : agents.route;
  return { route, remoteModel: agents.route !== "local" ? agents.model : null };
}

const strings = (v: unknown): string[] | null =>
  Array.isArray(v) && v.every((x) => typeof x === "string") ? (v as string[]) : null;

export interface LocalModels {
  names: string[];
  chosen: string | null;
  health: Health;
  choose: (name: string) => void;
  refresh: () => void;
}

export interface AiRouting {
  config: AiConfig | null;
  routes: Availability[];
  /** Every kind of work to one route; rejects with the failure, which the caller may show. */
  setAll: (route: Route, model: string | null) => Promise<void>;
  /** Keeps a configuration another panel already received, then re-reads the routes. */
  keep: (config: AiConfig) => void;
  refresh: () => void;
}

export function useRouting(): { models: LocalModels; routing: AiRouting } {
  const [names, setNames] = useState<string[]>([]);
  const [chosen, setChosen] = useState<string | null>(null);
  const [health, setHealth] = useState<Health>("unknown");
  const [config, setConfig] = useState<AiConfig | null>(null);
  const [routes, setRoutes] = useState<Availability[]>([]);
  const live = useRef(true);

  const refreshModels = useCallback(() => {
    listModels().then(
      (answer) => {
        if (!live.current) return;
        const list = strings(answer) ?? [];
        setNames(list);
        setHealth("up");
        setChosen((c) => chooseLocalModel(list, c));
      },
      () => {
        if (live.current) setHealth("down");
      },
    );
  }, []);

  const readRoutes = useCallback((onFailure: "empty" | "keep") => {
    modelRoutes().then(
      (answer) => {
        if (live.current) setRoutes(Array.isArray(answer) ? answer : []);
      },
      () => {
        if (live.current && onFailure === "empty") setRoutes([]);
      },
    );
  }, []);

  const refreshRouting = useCallback(() => {
    readAiConfig()
      .then(
        (answer) => {
          if (live.current && answer && typeof answer === "object") setConfig(answer);
        },
        () => {},
      )
      .finally(() => readRoutes("empty"));
  }, [readRoutes]);

  useEffect(() => {
    live.current = true;
    const onFocus = () => {
      refreshModels();
      refreshRouting();
    };
    onFocus();
    window.addEventListener("focus", onFocus);
    return () => {
      live.current = false;
      window.removeEventListener("focus", onFocus);
    };
  }, [refreshModels, refreshRouting]);

  // A chat that runs on this machine with a listed model makes that model the chosen one.
  const chat = actionOf(config, "chat");
  useEffect(() => {
    if (chat?.route === "local" && chat.model && names.includes(chat.model)) setChosen(chat.model);
  }, [chat?.route, chat?.model, names]);

  const setAll = useCallback(
    async (route: Route, model: string | null) => {
      const answer = await sendAiAll(route, model);
      if (!live.current) return;
      setConfig(answer);
      readRoutes("keep");
    },
    [readRoutes],
  );

  const keep = useCallback(
    (next: AiConfig) => {
      setConfig(next);
      readRoutes("keep");
    },
    [readRoutes],
  );

  const models = useMemo(
    () => ({ names, chosen, health, choose: setChosen, refresh: refreshModels }),
    [names, chosen, health, refreshModels],
  );
  const routing = useMemo(
    () => ({ config, routes, setAll, keep, refresh: refreshRouting }),
    [config, routes, setAll, keep, refreshRouting],
  );
  return { models, routing };
}
