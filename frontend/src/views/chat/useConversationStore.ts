// The saved conversations of one account and one agent: the list (loaded
// when the store is made and again when either changes), saving a whole
// conversation, opening one and forgetting one. Without an account nothing
// is asked of the program and the list is empty.
import { useCallback, useEffect, useRef, useState } from "react";
import { chatDelete, chatSave, chatThreads, chatTurns, type ChatThread } from "../../ipc/chat";
import { decodeTurn, encodeTurn, threadOf, type Turn } from "./turns";

export interface ConversationStore {
  threads: ChatThread[];
  save: (id: string, turns: readonly Turn[], startedAt: string) => Promise<void>;
  open: (threadId: string) => Promise<Turn[]>;
  forget: (threadId: string) => Promise<void>;
}

export function useConversationStore(account: string | null, agentId: string): ConversationStore {
  const [threads, setThreads] = useState<ChatThread[]>([]);
  // A slow answer for an earlier account or agent must not replace the list.
  const generation = useRef(0);

  const reload = useCallback(async () => {
    const mine = ++generation.current;
    let rows: ChatThread[] = [];
    if (account) {
      try {
        const got = await chatThreads(account, agentId);
        rows = Array.isArray(got) ? got : [];
      } catch {
        rows = [];
      }
    }
    if (mine === generation.current) setThreads(rows);
  }, [account, agentId]);

  useEffect(() => {
    void reload();
  }, [reload]);

  const save = useCallback(
    async (id: string, turns: readonly Turn[], startedAt: string) => {
      if (!account || turns.length === 0) return;
      await chatSave(threadOf(id, account, agentId, startedAt, turns), turns.map(encodeTurn));
      await reload();
    },
    [account, agentId, reload],
  );

  const open = useCallback(async (threadId: string) => {
    const rows = await chatTurns(threadId);
    return (Array.isArray(rows) ? rows : []).map(decodeTurn);
  }, []);

  const forget = useCallback(
    async (threadId: string) => {
      await chatDelete(threadId);
      await reload();
    },
    [reload],
  );

  return { threads, save, open, forget };
}
