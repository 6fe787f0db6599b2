// The note on the mail page that names the messages the mail passes left
// out of the index, with the list behind a button: nothing disappears from
// the mailbox's copy without the founder being able to see which and why.
import { useId, useState } from "react";
import type { LeftOut } from "../../ipc/mail";
import { whereLeftOut } from "./leftOut";
import { LEFT_OUT } from "./texts";

export function LeftOutNote({ messages, notShown }: { messages: LeftOut[]; notShown: number }) {
  const [shown, setShown] = useState(false);
  const listId = useId();
  if (messages.length === 0) return null;
  return (
    <div className="mail-note mail-left-out">
      <p>
        {LEFT_OUT.note(messages.length + notShown)}
        {notShown > 0 && LEFT_OUT.notShown(notShown)}{" "}
        <button
          type="button"
          className="ghost"
          aria-expanded={shown}
          aria-controls={listId}
          onClick={() => setShown((s) => !s)}
        >
          {shown ? LEFT_OUT.hide : LEFT_OUT.show}
        </button>
      </p>
      {shown && (
        <ul id={listId} className="mail-left-out-list" aria-label={LEFT_OUT.listLabel}>
          {messages.map((m) => (
            <li key={`${m.account}:${m.id}`}>
              <span className="mail-left-out-where">{whereLeftOut(m)}</span> — {m.reason}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
