// The page "Questions": the people Ovel would ask about, each with a field
// for the founder's answer, a way to stop the question, and a look-up that
// raises new questions. Every change tells the frame, which keeps the count.
import { useCallback, useEffect, useState, type KeyboardEvent } from "react";
import { BusyButton } from "../../components/BusyButton";
import type { ViewGivenMap } from "../../frame/given";
import { gapAnswer, gapDismiss, gapsGenerate, gapsOpen } from "../../ipc/commands";
import { answerPath, failureNote, lookupNote, type OpenQuestion } from "./questions";
import "./questions.css";

const TEXTS = {
  title: "Questions",
  lead: "What Ovel would ask to know you better. Answer in your own words, or dismiss anything you would rather it not ask.",
  look: "Look for people I haven't mentioned",
  looking: "Looking…",
  none: "No open questions. When someone keeps coming up in your mail that Ovel knows nothing about, it will ask here.",
  placeholder: "Who are they to you?",
  remember: "Remember",
  dismiss: "Don't ask",
};

export default function QuestionsView({ onChanged }: ViewGivenMap["gaps"]) {
  const [questions, setQuestions] = useState<OpenQuestion[] | null>(null);
  const [answers, setAnswers] = useState<Record<string, string>>({});
  const [note, setNote] = useState<string | null>(null);

  const read = useCallback(() => {
    gapsOpen().then(
      (a) => setQuestions(Array.isArray(a) ? (a as OpenQuestion[]) : []),
      () => setQuestions(null),
    );
  }, []);
  useEffect(read, [read]);

  const changed = () => {
    read();
    onChanged();
  };

  const remember = (q: OpenQuestion) => {
    const answer = (answers[q.id] ?? "").trim();
    if (!answer) return;
    gapAnswer(q.id, "people", answerPath(q, answer), answer).then(
      () => {
        setAnswers((all) => ({ ...all, [q.id]: "" }));
        changed();
      },
      () => undefined,
    );
  };

  const dismiss = (q: OpenQuestion) => {
    gapDismiss(q.id).then(changed, () => undefined);
  };

  const look = () =>
    gapsGenerate().then(
      (a) => {
        setNote(lookupNote(a));
        changed();
      },
      (e: unknown) => setNote(failureNote(e)),
    );

  const onKey = (q: OpenQuestion) => (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter" && !e.nativeEvent.isComposing) {
      e.preventDefault();
      remember(q);
    }
  };

  return (
    <div className="col questions">
      <header className="page-head questions-head">
        <div>
          <h1 className="page-title">{TEXTS.title}</h1>
          <p className="questions-lead">{TEXTS.lead}</p>
        </div>
        <BusyButton className="ghost questions-look" label={TEXTS.look} busyLabel={TEXTS.looking} action={look} />
      </header>
      {note && (
        <p className="questions-note" aria-live="polite">
          {note}
        </p>
      )}
      {questions !== null &&
        (questions.length === 0 ? (
          <p className="questions-none">{TEXTS.none}</p>
        ) : (
          <ul className="questions-list">
            {questions.map((q) => {
              const answer = answers[q.id] ?? "";
              return (
                <li className="question" key={q.id}>
                  <p className="question-text">{q.question}</p>
                  <div className="question-answer">
                    <input
                      className="question-field"
                      placeholder={TEXTS.placeholder}
                      aria-label={q.question}
                      value={answer}
                      onChange={(e) => setAnswers((all) => ({ ...all, [q.id]: e.target.value }))}
                      onKeyDown={onKey(q)}
                    />
                    <button type="button" className="go" disabled={!answer.trim()} onClick={() => remember(q)}>
                      {TEXTS.remember}
                    </button>
                    <button type="button" className="ghost" onClick={() => dismiss(q)}>
                      {TEXTS.dismiss}
                    </button>
                  </div>
                </li>
              );
            })}
          </ul>
        ))}
    </div>
  );
}
