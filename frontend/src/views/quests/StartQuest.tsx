// The "Start a quest" dialog: the goal, what finished means, a budget in
// minutes, and where the work will land. Its fields empty on each opening.
import { useEffect, useState, type KeyboardEvent } from "react";
import { Modal } from "../../components/Modal";
import { normaliseError } from "../../ipc/client";
import { questStart } from "../../ipc/quests";
import { budgetValid, canStart, folderLine, readQuest, startArgs, type Quest, type StartForm } from "./quests";
import { Q } from "./texts";

const EMPTY: StartForm = { goal: "", doneWhen: "", budget: "" };

export interface StartQuestProps {
  open: boolean;
  onClose: () => void;
  accountKey: string | null;
  workspacePath: string | null;
  onStarted: (quest: Quest) => void;
}

export function StartQuest({ open, onClose, accountKey, workspacePath, onStarted }: StartQuestProps) {
  const [form, setForm] = useState<StartForm>(EMPTY);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (!open) return;
    setForm(EMPTY);
    setError(null);
    setBusy(false);
  }, [open]);

  const ready = canStart(form, busy);
  const start = async () => {
    if (!ready) return;
    if (!accountKey) {
      setError(Q.noAccountToStart);
      return;
    }
    setBusy(true);
    setError(null);
    try {
      const quest = readQuest(await questStart(startArgs(form, accountKey, workspacePath)));
      if (!quest) throw new Error(Q.unreadable);
      onStarted(quest);
    } catch (e) {
      setError(normaliseError(e).message);
    } finally {
      setBusy(false);
    }
  };

  const onKey = (e: KeyboardEvent) => {
    if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      void start();
    }
  };
  const set = (k: keyof StartForm) => (e: { target: { value: string } }) => setForm((f) => ({ ...f, [k]: e.target.value }));
  const budgetOk = budgetValid(form.budget);

  return (
    <Modal
      open={open}
      onClose={onClose}
      title={Q.start}
      description={Q.startDescription}
      className="quest-start"
      footer={
        <>
          <button type="button" className="ghost" onClick={onClose}>
            {Q.cancel}
          </button>
          <button type="button" className="go" disabled={!ready} onClick={() => void start()}>
            {busy ? Q.starting : Q.startQuest}
          </button>
        </>
      }
    >
      <form className="quest-form" onKeyDown={onKey} onSubmit={(e) => e.preventDefault()}>
        <label className="field-row">
          <span className="field-label">{Q.goal}</span>
          <textarea className="field-area" rows={4} data-autofocus="" value={form.goal} placeholder={Q.goalPlaceholder} onChange={set("goal")} />
        </label>
        <label className="field-row">
          <span className="field-label">{Q.doneWhen}</span>
          <textarea className="field-area" rows={2} value={form.doneWhen} placeholder={Q.doneWhenPlaceholder} onChange={set("doneWhen")} />
        </label>
        <label className="field-row">
          <span className="field-label">{Q.budget}</span>
          <span className="quest-budget">
            <input
              className="field-text mono"
              type="number"
              min={1}
              step={1}
              value={form.budget}
              placeholder={Q.budgetPlaceholder}
              aria-invalid={!budgetOk || undefined}
              onChange={set("budget")}
            />
            <span className="field-hint">{Q.budgetHint}</span>
          </span>
        </label>
        <p className="quest-folder-line">{folderLine(workspacePath)}</p>
        {error && (
          <p className="quest-error" role="alert">
            {error}
          </p>
        )}
      </form>
    </Modal>
  );
}
