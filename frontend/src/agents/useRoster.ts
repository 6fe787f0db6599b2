// The agent roster of one account. With stored agents it is the store's;
// without any (no account, an empty store, or a failed read) it is the list
// kept in the page's local storage, which starts as the built-in agent.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import * as ipc from "../ipc/agents";
import type { AgentRow } from "../ipc/agents";
import { normaliseError } from "../ipc/client";
import { readStored, writeStored } from "../lib/storage";
import { agentFromRow, BUILTIN_AGENT, type Agent } from "./model";

export interface Roster {
  agents: Agent[];
  rows: AgentRow[] | null;
  /** The store answered with agents; changes go to it. */
  live: boolean;
  error: string | null;
  reload: () => Promise<void>;
  /** Rejects with the failure after setting the error. */
  save: (agent: Agent) => Promise<void>;
  archive: (id: string) => Promise<void>;
}

const KEY = "agents";

function readLocal(): Agent[] {
  const stored = readStored<unknown>(KEY, null);
  if (!Array.isArray(stored)) return [BUILTIN_AGENT];
  return stored.filter((a): a is Agent => typeof a === "object" && a !== null && typeof a.id === "string");
}

export function useRoster(account: string | null | undefined): Roster {
  const [rows, setRows] = useState<AgentRow[] | null>(null);
  const [local, setLocal] = useState<Agent[]>(readLocal);
  const [error, setError] = useState<string | null>(null);
  const accountRef = useRef(account);
  accountRef.current = account;
  const generation = useRef(0);

  const reload = useCallback(async () => {
    const g = ++generation.current;
    const key = accountRef.current;
    if (!key) {
      setRows(null);
      return;
    }
    try {
      const answer = await ipc.agentsList(key);
      if (g !== generation.current) return;
      setRows(Array.isArray(answer) ? answer : null);
      setError(null);
    } catch (e) {
      if (g !== generation.current) return;
      setRows(null);
      setError(normaliseError(e).message);
    }
  }, []);

  useEffect(() => {
    void reload();
  }, [account, reload]);

  useEffect(
    () => () => {
      generation.current++;
    },
    [],
  );

  const live = !!rows && rows.length > 0;
  const rowsRef = useRef(rows);
  rowsRef.current = rows;

  const keepLocal = useCallback((change: (list: Agent[]) => Agent[]) => {
    setLocal((list) => {
      const next = change(list);
      writeStored(KEY, next);
      return next;
    });
  }, []);

  const save = useCallback(
    async (agent: Agent) => {
      const key = accountRef.current;
      const stored = rowsRef.current;
      if (!stored || stored.length === 0 || !key) {
        keepLocal((list) =>
          list.some((a) => a.id === agent.id) ? list.map((a) => (a.id === agent.id ? agent : a)) : [...list, agent],
        );
        return;
      }
      const reg = agent.registry;
      const row = stored.find((r) => r.id === agent.id);
      try {
        if (row) {
          await ipc.agentsUpdate({
            ...row,
            name: agent.name,
            remit: agent.role,
            prompt: agent.prompt,
            model: agent.model,
            tier: reg?.tier ?? row.tier,
            route: reg?.route ?? row.route,
            canCreateAgents: reg?.canCreateAgents ?? row.canCreateAgents,
          });
        } else {
          await ipc.agentsCreate(
            key,
            {
              name: agent.name,
              remit: agent.role,
              prompt: agent.prompt,
              tier: reg?.tier ?? "corpus",
              route: reg?.route ?? "default",
              model: agent.model,
            },
            reg?.canCreateAgents ?? false,
          );
        }
      } catch (e) {
        setError(normaliseError(e).message);
        throw e;
      }
      await reload();
    },
    [keepLocal, reload],
  );

  const archive = useCallback(
    async (id: string) => {
      const stored = rowsRef.current;
      if (!stored || stored.length === 0) {
        keepLocal((list) => list.filter((a) => a.id !== id));
        return;
      }
      try {
        await ipc.agentsArchive(id);
      } catch (e) {
        setError(normaliseError(e).message);
        return;
      }
      await reload();
    },
    [keepLocal, reload],
  );

  const agents = useMemo(() => (live ? rows!.map(agentFromRow) : local), [live, rows, local]);
  return useMemo(
    () => ({ agents, rows, live, error, reload, save, archive }),
    [agents, rows, live, error, reload, save, archive],
  );
}
