// The floating "Report a problem" button and its dialog. The dialog keeps
// its text and tick between openings; only a successful send empties the
// box. With the tick, the debug log's recent network calls and model turns
// go with the report, cut to what a report may carry.
import { useRef, useState } from "react";
import { Modal } from "../../components/Modal";
import { normaliseError } from "../../ipc/client";
import { debugCalls, reportSend, type ReportAnswer } from "../../ipc/report";
import { cls } from "../../lib/classes";
import { diagnosticsText, plainReport } from "./reportText";
import { REPORT } from "./texts";
import "./account.css";

type Phase = "idle" | "sending" | "sent" | "copied" | "failed";

const MAX_MESSAGE = 4000;

export function ReportButton() {
  const [open, setOpen] = useState(false);
  const [text, setText] = useState("");
  const [attach, setAttach] = useState(false);
  const [phase, setPhase] = useState<Phase>("idle");
  const [failure, setFailure] = useState<string | null>(null);
  const [answer, setAnswer] = useState<ReportAnswer | null>(null);
  const sending = useRef(false);

  const type = (value: string) => {
    setText(value);
    if (sending.current) return;
    setPhase("idle");
    setFailure(null);
    setAnswer(null);
  };

  const send = async () => {
    if (sending.current || text.trim() === "") return;
    sending.current = true;
    setPhase("sending");
    try {
      let diagnostics: string | null = null;
      if (attach) {
        const [http, ai] = await Promise.all([debugCalls("http"), debugCalls("ai")]);
        diagnostics = diagnosticsText([...(Array.isArray(http) ? http : []), ...(Array.isArray(ai) ? ai : [])]);
      }
      const got = await reportSend(text, diagnostics);
      if (got.why === null || got.why === undefined) {
        setAnswer(got);
        setFailure(null);
        setPhase("sent");
        setText("");
      } else {
        setAnswer(got);
        setFailure(got.why);
        setPhase("failed");
      }
    } catch (e) {
      setAnswer(null);
      setFailure(normaliseError(e).message);
      setPhase("failed");
    } finally {
      sending.current = false;
    }
  };

  const copy = async () => {
    if (!answer) return;
    try {
      await navigator.clipboard.writeText(plainReport(answer.report));
      setPhase("copied");
    } catch (e) {
      setFailure(normaliseError(e).message);
    }
  };

  let status: string | null = null;
  if (phase === "sent") status = answer?.id ? REPORT.sentWithId(answer.id) : REPORT.sent;
  else if (phase === "copied") status = REPORT.copied;
  else if (phase === "failed") status = failure;

  return (
    <>
      <button
        type="button"
        className="report-fab"
        title={REPORT.title}
        aria-label={REPORT.title}
        onClick={() => setOpen(true)}
      >
        <svg viewBox="0 0 24 24" width="18" height="18" aria-hidden="true">
          <path
            d="M4 5.5A2.5 2.5 0 0 1 6.5 3h11A2.5 2.5 0 0 1 20 5.5v8a2.5 2.5 0 0 1-2.5 2.5H10l-4.5 4v-4h0A2.5 2.5 0 0 1 4 13.5z"
            fill="none"
            stroke="currentColor"
            strokeWidth="1.6"
            strokeLinejoin="round"
          />
          <path d="M12 6.5v4.5" stroke="currentColor" strokeWidth="1.8" strokeLinecap="round" />
          <circle cx="12" cy="13.4" r="1" fill="currentColor" />
        </svg>
      </button>
      <Modal
        open={open}
        onClose={() => setOpen(false)}
        title={REPORT.title}
        description={REPORT.description}
        size="md"
        className="report-dialog"
        footer={
          <>
            <p className={cls("report-status", phase === "failed" && "is-bad")} role="status">
              {status}
            </p>
            {phase === "failed" && answer && (
              <button type="button" className="ghost" onClick={() => void copy()}>
                {REPORT.copy}
              </button>
            )}
            <button
              type="button"
              className="go"
              disabled={phase === "sending" || text.trim() === ""}
              onClick={() => void send()}
            >
              {phase === "sending" ? REPORT.sending : REPORT.send}
            </button>
          </>
        }
      >
        <textarea
          className="field-area report-text"
          rows={5}
          maxLength={MAX_MESSAGE}
          placeholder={REPORT.placeholder}
          aria-label={REPORT.placeholder}
          value={text}
          data-autofocus
          onChange={(e) => type(e.target.value)}
        />
        <label className="report-attach">
          <input type="checkbox" checked={attach} onChange={(e) => setAttach(e.target.checked)} />
          <span>
            {REPORT.attachBefore}
            <em>{REPORT.attachEmphasis}</em>
            {REPORT.attachAfter}
          </span>
        </label>
      </Modal>
    </>
  );
}
