// The saved conversations at the left of the chat view: newest first as the
// program returns them, the current one marked, each with a way to forget it
// behind a confirmation that stays open when forgetting fails.
import { useState } from "react";
import { Modal } from "../../components/Modal";
import type { ChatThread } from "../../ipc/chat";
import { cls } from "../../lib/classes";
import { shortDate } from "../../lib/format";

export const turnCount = (n: number) => `${n} ${n === 1 ? "turn" : "turns"}`;

export interface ConversationListProps {
  threads: readonly ChatThread[];
  currentId: string;
  onNew: () => void;
  onOpen: (thread: ChatThread) => void;
  onForget: (threadId: string) => Promise<void>;
}

export function ConversationList({ threads, currentId, onNew, onOpen, onForget }: ConversationListProps) {
  const [asking, setAsking] = useState<ChatThread | null>(null);
  const [busy, setBusy] = useState(false);

  const forget = async () => {
    if (!asking) return;
    setBusy(true);
    try {
      await onForget(asking.id);
      setAsking(null);
    } catch {
      // The dialog stays open; the founder may try again or keep it.
    } finally {
      setBusy(false);
    }
  };

  return (
    <aside className="convos">
      <div className="convos-head">
        <h2 className="convos-title">Conversations</h2>
        <button type="button" className="do convos-new" onClick={onNew}>
          New
        </button>
      </div>
      {threads.length === 0 ? (
        <p className="convos-empty">No conversations yet.</p>
      ) : (
        <ul className="convos-list">
          {threads.map((t) => (
            <li key={t.id} className={cls("convo", t.id === currentId && "is-active")}>
              <button type="button" className="convo-open" title={t.title} aria-current={t.id === currentId || undefined} onClick={() => onOpen(t)}>
                <span className="convo-title">{t.title}</span>
                <span className="convo-meta">
                  {shortDate(t.updatedAt)} · {turnCount(t.turns)}
                </span>
              </button>
              <button type="button" className="convo-forget" aria-label={`Forget "${t.title}"`} onClick={() => setAsking(t)}>
                ×
              </button>
            </li>
          ))}
        </ul>
      )}
      <Modal
        open={asking !== null}
        onClose={() => setAsking(null)}
        title="Forget this conversation?"
        size="sm"
        footer={
          <>
            <button type="button" className="ghost" onClick={() => setAsking(null)}>
              Keep it
            </button>
            <button type="button" className="go is-danger" disabled={busy} onClick={() => void forget()}>
              {busy ? "Forgetting…" : "Forget it"}
            </button>
          </>
        }
      >
        {asking && (
          <>
            <p>
              <b>{asking.title}</b>
            </p>
            <p>
              {turnCount(asking.turns)}, last touched {shortDate(asking.updatedAt)}. This deletes it from this machine and cannot be undone.
            </p>
          </>
        )}
      </Modal>
    </aside>
  );
}
