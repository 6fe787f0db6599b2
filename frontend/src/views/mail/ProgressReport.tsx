// What Ovel has done with the mailbox: one line in a narrow window, or a
// column of the three stages with their bars and, behind an info button,
// what each one counts; and under either, the line of what runs now.
import { useState } from "react";
import type { MailProgress } from "../../ipc/mail";
import { cls } from "../../lib/classes";
import { isBusy, nowLine, readingFails, stageHint, stageStatus, STAGES, type Stage } from "./progress";
import { PROGRESS } from "./texts";
import { useDoing, type DoingStore } from "./useMailLive";

/**
 * The info button's mark, drawn rather than written: the circled letter is
 * in none of the fonts a stock Linux desktop has, and would show as a box.
 */
function InfoMark() {
  return (
    <svg className="progress-info-mark" viewBox="0 0 16 16" width="13" height="13" aria-hidden="true" focusable="false">
      <circle cx="8" cy="8" r="6.75" fill="none" stroke="currentColor" strokeWidth="1.5" />
      <circle cx="8" cy="4.9" r="1" fill="currentColor" />
      <path d="M8 7.2v4.4" stroke="currentColor" strokeWidth="1.6" strokeLinecap="round" />
    </svg>
  );
}

export interface ProgressReportProps {
  progress: MailProgress;
  doing: DoingStore;
  layout: "line" | "column";
}

/**
 * The line of what runs now; it alone follows the 3-second poll. What it
 * says is read out as it changes, without its times, which change with
 * every tick: the line itself keeps them.
 */
export function NowLine({ doing }: { doing: DoingStore }) {
  const d = useDoing(doing);
  if (!d) return null;
  const now = new Date();
  return (
    <>
      <p className="nowline">
        <span className={cls("nowline-dot", isBusy(d) && "is-live")} aria-hidden="true" />
        <span>{nowLine(d, now)}</span>
      </p>
      <p className="mail-news" aria-live="polite">
        {nowLine(d, now, false)}
      </p>
    </>
  );
}

export function ProgressReport({ progress, doing, layout }: ProgressReportProps) {
  const [hintShown, setHintShown] = useState<Stage | null>(null);
  const now = new Date();
  const heading = PROGRESS.heading(progress.address);
  const statuses = STAGES.map((stage) => ({
    stage,
    label: PROGRESS.labels[stage],
    status: stageStatus(stage, progress[stage], now, progress.waitingForUnlock, readingFails(progress), progress.textWaits),
  }));

  if (layout === "line") {
    return (
      <section className="progress is-line" aria-label={heading}>
        <p className="progress-line">
          {statuses.map(({ stage, label, status }, i) => (
            <span key={stage}>
              {i > 0 && " · "}
              <span className="progress-part" data-tone={status.tone}>
                {label} {status.count}
              </span>
            </span>
          ))}
        </p>
        <NowLine doing={doing} />
      </section>
    );
  }

  return (
    <section className="progress is-column" aria-label={heading}>
      <h3 className="eyebrow-plain progress-head">{heading}</h3>
      {statuses.map(({ stage, label, status }) => {
        const total = progress[stage].total;
        return (
          <div className="progress-stage" key={stage} data-stage={stage} data-tone={status.tone}>
            <div className="progress-top">
              <span className="progress-label">{label}</span>
              <span className="progress-count">{status.count}</span>
              <button
                type="button"
                className="progress-info"
                aria-label={PROGRESS.info(label)}
                aria-expanded={hintShown === stage}
                onClick={() => setHintShown((s) => (s === stage ? null : stage))}
              >
                <InfoMark />
              </button>
            </div>
            <div
              className="progress-bar"
              role="progressbar"
              aria-label={label}
              aria-valuemin={0}
              aria-valuemax={total}
              aria-valuenow={Math.min(progress[stage].done, total)}
            >
              <div className="progress-fill" style={{ width: `${(status.share * 100).toFixed(1)}%` }} />
            </div>
            <p className="progress-status">{status.text}</p>
            {hintShown === stage && <p className="progress-hint">{stageHint(stage, progress)}</p>}
          </div>
        );
      })}
      <NowLine doing={doing} />
    </section>
  );
}
