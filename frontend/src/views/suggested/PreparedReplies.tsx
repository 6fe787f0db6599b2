// "Ready for you": the replies Ovel drafted for what waits on the founder.
// Nothing is sent from here; a reply is edited, copied or dismissed.
import { useEffect, useState } from "react";
import { preparedDismiss, preparedEdit } from "../../ipc/commands";
import { cls } from "../../lib/classes";
import { PREPARED } from "./texts";

export interface Draft {
  obligationId: string;
  state?: string | null;
  toEmail?: string | null;
  subject?: string | null;
  body?: string | null;
  reviewNote?: string | null;
  reason?: string | null;
}

const MAX_ROWS = 12;

/** As many rows as the text has lines, plus one, at most twelve. */
export const replyRows = (text: string) => Math.min(text.split("\n").length + 1, MAX_ROWS);

export function PreparedReplies({ drafts, reload, open }: { drafts: readonly Draft[]; reload: () => Promise<void>; open: (id: string) => void }) {
  if (!drafts.length) return null;
  return (
    <section className="prepared" aria-label={PREPARED.label}>
      <h2 className="prepared-head">{PREPARED.heading}</h2>
      <p className="prepared-lead">{PREPARED.lead}</p>
      <ul>
        {drafts.map((d) => (
          <Reply key={d.obligationId} draft={d} reload={reload} open={open} />
        ))}
      </ul>
    </section>
  );
}

function Reply({ draft: d, reload, open }: { draft: Draft; reload: () => Promise<void>; open: (id: string) => void }) {
  const stored = d.body ?? "";
  const [text, setText] = useState(stored);
  const [busy, setBusy] = useState(false);
  const [note, setNote] = useState<string | null>(null);
  useEffect(() => setText(stored), [stored]);

  const recipient = d.toEmail || PREPARED.sender;
  const moved = d.state === "invalidated";
  const edited = text !== stored;

  const run = async (act: () => Promise<unknown>, done: string) => {
    if (busy) return;
    setBusy(true);
    try {
      await act();
      setNote(done);
    } catch (e) {
      setNote(typeof e === "string" ? e : PREPARED.failed);
    } finally {
      setBusy(false);
    }
  };

  const save = () =>
    run(async () => {
      await preparedEdit(d.obligationId, d.subject ?? "", text);
      await reload();
    }, PREPARED.saved);
  const copy = () => run(() => navigator.clipboard.writeText(text), PREPARED.copied);
  const dismiss = () =>
    run(async () => {
      await preparedDismiss(d.obligationId);
      await reload();
    }, PREPARED.dismissed);

  return (
    <li className={cls("reply", moved && "is-moved")} data-moved={moved || undefined}>
      <p className="reply-to">
        To <strong>{recipient}</strong>
        {d.subject ? ` · ${d.subject}` : ""}
      </p>
      {moved && d.reason && <p className="reply-reason">{d.reason}</p>}
      {d.reviewNote && <p className="reply-review">{d.reviewNote}</p>}
      <textarea
        className="reply-body"
        aria-label={`Reply to ${recipient}`}
        rows={replyRows(text)}
        value={text}
        onChange={(e) => setText(e.target.value)}
      />
      <div className="reply-acts">
        {edited ? (
          <button type="button" disabled={busy} onClick={() => void save()}>
            {PREPARED.save}
          </button>
        ) : (
          <button type="button" disabled={busy || !text.trim()} onClick={() => void copy()}>
            {PREPARED.copy}
          </button>
        )}
        <button type="button" onClick={() => open(d.obligationId)}>
          {PREPARED.see}
        </button>
        <button type="button" disabled={busy} onClick={() => void dismiss()}>
          {PREPARED.dismiss}
        </button>
        <span className="reply-note" aria-live="polite">
          {note}
        </span>
      </div>
    </li>
  );
}
