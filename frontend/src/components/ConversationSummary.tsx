// "What Ovel understood": the summary of the conversation a message belongs
// to, and the deletion of that conversation from this computer. An answer
// that arrives after the message changed or the box went away is dropped;
// a conversation the index cannot name shows no box at all.
import { useEffect, useRef, useState } from "react";
import { normaliseError } from "../ipc/client";
import { forget } from "../ipc/commands";
import { chainOf, type StoredChain } from "../ipc/mail";
import { BusyButton } from "./BusyButton";
import { Modal } from "./Modal";
import { SUMMARY } from "./mailTexts";

export interface ConversationSummaryProps {
  /** Any message of the conversation. */
  messageId: string;
  /** Told once the conversation is gone from this computer. */
  onForgotten: () => void;
  /** No cloud keeps a copy: the dialog says where the mail can come back from. */
  localOnly?: boolean;
}

const count = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const text = (v: unknown) => (typeof v === "string" ? v : null);

/** The chain answer read for this box; null for anything that is not an object. */
export function readChain(v: unknown): StoredChain | null {
  if (typeof v !== "object" || v === null || Array.isArray(v)) return null;
  const c = v as Record<string, unknown>;
  if (typeof c.id !== "string") return null;
  return {
    ...c,
    id: c.id,
    title: text(c.title),
    summary: text(c.summary),
    summaryModel: text(c.summaryModel),
    messageCount: count(c.messageCount),
    pendingMessages: count(c.pendingMessages),
  };
}

export function ConversationSummary({ messageId, onForgotten, localOnly = false }: ConversationSummaryProps) {
  const [chain, setChain] = useState<StoredChain | null>(null);
  const [asking, setAsking] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const live = useRef(0);
  const forgotten = useRef(onForgotten);
  forgotten.current = onForgotten;

  useEffect(() => {
    const g = ++live.current;
    setChain(null);
    setFailure(null);
    setAsking(false);
    chainOf(messageId).then(
      (answer) => {
        if (g === live.current) setChain(readChain(answer));
      },
      () => {
        if (g === live.current) setChain(null);
      },
    );
    return () => {
      live.current++;
    };
  }, [messageId]);

  if (!chain) return null;
  const summary = chain.summary?.trim() ?? "";

  const remove = async () => {
    const g = live.current;
    try {
      await forget("chain", chain.id);
      if (g !== live.current) return;
      setAsking(false);
      forgotten.current();
    } catch (e) {
      if (g === live.current) setFailure(normaliseError(e).message);
    }
  };

  return (
    <section className="understood" aria-label={SUMMARY.label}>
      <h3 className="eyebrow-plain understood-head">{SUMMARY.label}</h3>
      {summary ? <p className="understood-text selectable">{summary}</p> : <p className="understood-text is-none">{SUMMARY.notYet}</p>}
      {summary && chain.pendingMessages > 0 && <p className="understood-pending">{SUMMARY.pending(chain.pendingMessages)}</p>}
      <p className="understood-foot">
        <span>{SUMMARY.reads(chain.messageCount, chain.summaryModel)}</span>
        <button type="button" className="ghost" onClick={() => setAsking(true)}>
          {SUMMARY.delete}
        </button>
      </p>
      {failure && <p className="understood-error">{failure}</p>}
      <Modal
        open={asking}
        onClose={() => setAsking(false)}
        title={SUMMARY.confirmTitle}
        size="sm"
        footer={
          <>
            <button type="button" className="ghost" onClick={() => setAsking(false)}>
              {SUMMARY.keep}
            </button>
            <BusyButton className="go is-danger" label={SUMMARY.confirm} busyLabel={SUMMARY.deleting} action={remove} />
          </>
        }
      >
        <p>{SUMMARY.confirmWhat(chain.title?.trim() || SUMMARY.noSubject, chain.messageCount)}</p>
        <p>{localOnly ? SUMMARY.confirmWhyLocal : SUMMARY.confirmWhy}</p>
      </Modal>
    </section>
  );
}
