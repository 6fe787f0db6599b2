// The current conversation of each agent: made when an agent first becomes
// active, replaced by a fresh one or by a saved one on request. Nothing of
// it is stored; the chat view saves what it needs.
import { useCallback, useEffect, useState } from "react";

export interface Conversation<Turn = unknown> {
  id: string;
  startedAt: string;
  turns: Turn[];
}

export const freshConversation = (): Conversation => ({
  id: crypto.randomUUID(),
  startedAt: new Date().toISOString(),
  turns: [],
});

export interface Conversations {
  of: (agentId: string) => Conversation | undefined;
  update: (agentId: string, turns: (turns: unknown[]) => unknown[]) => void;
  startNew: (agentId: string) => void;
  open: (agentId: string, saved: Conversation) => void;
  drop: (agentId: string) => void;
}

export function useConversations(activeAgentId: string): Conversations {
  const [byAgent, setByAgent] = useState<Record<string, Conversation>>({});

  useEffect(() => {
    setByAgent((m) => (m[activeAgentId] ? m : { ...m, [activeAgentId]: freshConversation() }));
  }, [activeAgentId]);

  const of = useCallback((agentId: string) => byAgent[agentId], [byAgent]);
  const put = (agentId: string, c: Conversation) => setByAgent((m) => ({ ...m, [agentId]: c }));
  const update = useCallback((agentId: string, change: (turns: unknown[]) => unknown[]) => {
    setByAgent((m) => {
      const c = m[agentId] ?? freshConversation();
      return { ...m, [agentId]: { ...c, turns: change(c.turns) } };
    });
  }, []);
  const startNew = useCallback((agentId: string) => put(agentId, freshConversation()), []);
  const open = useCallback((agentId: string, saved: Conversation) => put(agentId, { ...saved }), []);
  const drop = useCallback((agentId: string) => {
    setByAgent((m) => {
      if (!(agentId in m)) return m;
      const next = { ...m };
      delete next[agentId];
      return next;
    });
  }, []);

  return { of, update, startNew, open, drop };
}
