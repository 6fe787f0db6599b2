// One quest in full: its controls, facts, outputs, hand-over note and runs.
// The runs and the outputs follow the quest's updatedAt.
import { useCallback, useEffect, useState } from "react";
import { cls } from "../../lib/classes";
import { normaliseError } from "../../ipc/client";
import { openOutput, openQuestFolder, questExtend, questOutputs, questPause, questResume, questRuns, questStop } from "../../ipc/quests";
import {
  KIND_LABELS,
  nextRunText,
  OUTCOME_LABELS,
  outputButton,
  outputName,
  readOutputs,
  readRuns,
  runLine,
  statusLabel,
  usedFact,
  type Output,
  type Quest,
  type QuestRun,
} from "./quests";
import { Q } from "./texts";

export function StatusBadge({ quest }: { quest: Quest }) {
  return (
    <span className={cls("quest-badge", `is-${quest.status}`, quest.live && "is-live")}>
      <span className="quest-dot" aria-hidden="true" />
      {statusLabel(quest)}
    </span>
  );
}

export function QuestDetail({ quest, onChanged }: { quest: Quest; onChanged: () => void }) {
  const [asking, setAsking] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [runs, setRuns] = useState<QuestRun[]>([]);

  useEffect(() => {
    setAsking(false);
    setError(null);
  }, [quest.id]);

  useEffect(() => {
    let live = true;
    questRuns(quest.id).then(
      (a) => live && setRuns(readRuns(a)),
      () => live && setRuns([]),
    );
    return () => {
      live = false;
    };
  }, [quest.id, quest.updatedAt]);

  const control = async (act: () => Promise<unknown>) => {
    setBusy(true);
    setError(null);
    try {
      await act();
      setAsking(false);
      onChanged();
    } catch (e) {
      setError(normaliseError(e).message);
    } finally {
      setBusy(false);
    }
  };

  const ended = quest.status === "done" || quest.status === "stopped";
  const next = quest.status === "running" && !quest.live && quest.nextAt ? nextRunText(quest.nextAt) : null;
  const b = quest.baton;

  return (
    <article className="quest-detail" aria-label={quest.title}>
      <header className="quest-detail-head">
        <h2 className="quest-detail-title">{quest.title}</h2>
        <StatusBadge quest={quest} />
      </header>
      {quest.reason && quest.status !== "running" && (
        <p className={cls("quest-reason", quest.status === "stuck" && "is-stuck")}>{quest.reason}</p>
      )}
      {!ended && (
        <div className="quest-controls">
          {quest.status === "running" && (
            <button type="button" className="quest-pill" disabled={busy} onClick={() => void control(() => questPause(quest.id))}>
              {Q.pause}
            </button>
          )}
          {(quest.status === "paused" || quest.status === "stuck") && (
            <button type="button" className="quest-pill is-resume" disabled={busy} onClick={() => void control(() => questResume(quest.id))}>
              {Q.resume}
            </button>
          )}
          {quest.status === "stuck" && (
            <button
              type="button"
              className="quest-pill"
              title={Q.addTimeTitle}
              disabled={busy}
              onClick={() => void control(() => questExtend(quest.id, 30, 5))}
            >
              {Q.addTime}
            </button>
          )}
          <button type="button" className="quest-pill is-stop" disabled={busy} onClick={() => setAsking(true)}>
            {Q.stop}
          </button>
        </div>
      )}
      {asking && !ended && (
        <div className="quest-ask" role="group" aria-label={Q.stop}>
          <p>
            {Q.stopNow}
            {quest.live ? Q.stopLive : ""}
            {Q.stopFinal}
          </p>
          <button type="button" className="quest-pill is-danger" disabled={busy} onClick={() => void control(() => questStop(quest.id))}>
            {Q.stopQuest}
          </button>
          <button type="button" className="ghost" disabled={busy} onClick={() => setAsking(false)}>
            {Q.keep}
          </button>
        </div>
      )}
      {error && (
        <p className="quest-error" role="alert">
          {error}
        </p>
      )}
      {quest.status === "paused" && quest.live && <p className="quest-note">{Q.pausedLive}</p>}

      <dl className="quest-facts">
        <dt>{Q.factGoal}</dt>
        <dd>{quest.goal}</dd>
        {quest.doneWhen && (
          <>
            <dt>{Q.factDoneWhen}</dt>
            <dd>{quest.doneWhen}</dd>
          </>
        )}
        <dt>{Q.factFolder}</dt>
        <dd className="mono">{quest.folder}</dd>
        <dt>{Q.factUsed}</dt>
        <dd>{usedFact(quest)}</dd>
        {next && (
          <>
            <dt>{Q.factNext}</dt>
            <dd>{next}</dd>
          </>
        )}
      </dl>

      <Outputs folder={quest.folder} questId={quest.id} updatedAt={quest.updatedAt} />

      {b && (
        <section className="quest-baton" aria-label={Q.baton}>
          <h3 className="quest-sub">{Q.baton}</h3>
          <dl className="quest-facts">
            <dt>{Q.did}</dt>
            <dd>{b.did || "—"}</dd>
            <dt>{Q.found}</dt>
            <dd>{b.found || "—"}</dd>
            {b.blocked && (
              <>
                <dt>{Q.blocked}</dt>
                <dd className="is-blocked">{b.blocked}</dd>
              </>
            )}
            <dt>{Q.next}</dt>
            <dd>
              {b.nextAction || "—"}
              {b.composed ? Q.composed : ""}
            </dd>
          </dl>
        </section>
      )}

      <section className="quest-runs" aria-label={Q.runs}>
        <h3 className="quest-sub">{Q.runs}</h3>
        {runs.length === 0 ? (
          <p className="quest-quiet">{quest.live ? Q.firstRun : Q.noRuns}</p>
        ) : (
          <ol className="quest-run-list">
            {runs.map((r) => (
              <li key={r.n} className="quest-run">
                <span className="quest-run-n mono">#{r.n}</span>
                <span className={cls("quest-run-outcome", `is-${r.outcome}`)}>{OUTCOME_LABELS[r.outcome]}</span>
                <span className="quest-run-time">{runLine(r)}</span>
                {r.excerpt && <p className="quest-run-excerpt">{r.excerpt}</p>}
              </li>
            ))}
          </ol>
        )}
      </section>
    </article>
  );
}

function Outputs({ folder, questId, updatedAt }: { folder: string; questId: string; updatedAt: string }) {
  const [outputs, setOutputs] = useState<Output[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [folderError, setFolderError] = useState<string | null>(null);
  const [openError, setOpenError] = useState<string | null>(null);
  const [reads, setReads] = useState(0);

  const reread = useCallback(() => setReads((n) => n + 1), []);
  useEffect(() => {
    let live = true;
    questOutputs(folder).then(
      (a) => {
        if (!live) return;
        setOutputs(readOutputs(a));
        setError(null);
      },
      (e) => {
        if (!live) return;
        setOutputs([]);
        setError(normaliseError(e).message);
      },
    );
    return () => {
      live = false;
    };
  }, [folder, questId, updatedAt, reads]);

  const open = (o: Output) => {
    setOpenError(null);
    openOutput(folder, o.rel).then(
      (taken) => {
        if (taken !== o.action) reread();
      },
      (e) => setOpenError(normaliseError(e).message),
    );
  };
  const openFolder = () => {
    setFolderError(null);
    openQuestFolder(folder).then(
      () => undefined,
      (e) => setFolderError(normaliseError(e).message),
    );
  };

  return (
    <section className="quest-made" aria-label={Q.madeLabel}>
      <div className="quest-made-head">
        <h3 className="quest-sub">{Q.made}</h3>
        <button type="button" className="ghost" onClick={openFolder}>
          {Q.openFolder}
        </button>
      </div>
      {folderError && <p className="quest-error">{folderError}</p>}
      {error && <p className="quest-error">{error}</p>}
      {openError && (
        <p className="quest-error" role="alert">
          {openError}
        </p>
      )}
      {outputs !== null && outputs.length === 0 && !error && <p className="quest-quiet">{Q.nothingYet}</p>}
      {outputs !== null && outputs.length > 0 && (
        <ul className="quest-outputs">
          {outputs.map((o) => {
            const { name, folder: part } = outputName(o);
            return (
              <li key={o.rel} className="quest-output">
                <span className={cls("quest-output-kind", o.kind === "site" && "is-site")}>{KIND_LABELS[o.kind]}</span>
                <span className="quest-output-name" title={o.rel}>
                  {name}
                  {part && <span className="quest-output-folder"> {part}</span>}
                </span>
                <button type="button" className="quest-output-open" onClick={() => open(o)}>
                  {outputButton(o)}
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
