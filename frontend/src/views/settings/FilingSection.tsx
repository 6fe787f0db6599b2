// What Ovel files: for each kind of ask, whether Ovel adds it to the task
// list, suggests it or hides it. In local-only mode there is no task list,
// so "add" is neither offered nor shown.
import { useEffect, useState } from "react";
import { normaliseError } from "../../ipc/client";
import { filingKinds, setFilingChoice, type FilingChoice, type FilingKind, type FilingKinds } from "../../ipc/passes";
import { Line, Segmented, useMounted } from "./kit";
import { CHOICES, FILING, KINDS } from "./texts";

export interface FilingProps {
  live: boolean;
  account: string | null;
  localOnly: boolean;
}

/** The count line of a kind, its parts joined with " · ". */
export function countLine(k: FilingKind): string {
  const parts = [FILING.waiting(k.open)];
  if (k.added > 0) parts.push(FILING.added(k.added));
  if (k.choice !== k.defaultChoice) parts.push(FILING.defaultIs(CHOICES[k.defaultChoice] ?? k.defaultChoice));
  return parts.join(" · ");
}

export function FilingSection({ live, account, localOnly }: FilingProps) {
  const [answer, setAnswer] = useState<FilingKinds | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState<string | null>(null);
  const mounted = useMounted();

  const read = async (key: string) => {
    try {
      const got = await filingKinds(key);
      if (!mounted.current) return;
      setAnswer(got && Array.isArray(got.kinds) ? got : null);
      setError(null);
    } catch (e) {
      if (mounted.current) setError(normaliseError(e).message);
    }
  };

  useEffect(() => {
    if (live && account) void read(account);
  }, [live, account]);

  const choose = async (k: FilingKind, choice: FilingChoice) => {
    if (busy !== null || !account) return;
    setBusy(k.kind);
    try {
      await setFilingChoice(k.kind, choice);
      await read(account);
    } catch (e) {
      if (mounted.current) setError(normaliseError(e).message);
    } finally {
      if (mounted.current) setBusy(null);
    }
  };

  return (
    <>
      <p className="set-text">{FILING.intro}</p>
      <p className="set-text">{FILING.never}</p>
      {localOnly && <p className="set-text">{FILING.localOnly}</p>}
      {error && <Line bad>{error}</Line>}
      {!account && <p className="empty-line">{FILING.noAccount}</p>}
      {account && answer && (
        <ul className="set-list">
          {answer.kinds.map((k) => {
            const words = KINDS[k.kind];
            const title = words?.title ?? k.kind;
            const offers = (Array.isArray(k.offers) ? k.offers : []).filter((o) => !(localOnly && o === "add"));
            const shown: FilingChoice = localOnly && k.choice === "add" ? "suggest" : k.choice;
            return (
              <li className="set-row" key={k.kind} data-kind={k.kind}>
                <div className="set-row-main">
                  <div className="set-row-title">{title}</div>
                  {words && <div className="set-text">{words.description}</div>}
                  <div className="set-meta">{countLine(k)}</div>
                </div>
                <Segmented
                  label={title}
                  options={offers.map((o) => ({ id: o, label: CHOICES[o] ?? o }))}
                  value={shown}
                  disabled={busy === k.kind}
                  onChange={(v) => {
                    if (v !== shown) void choose(k, v);
                  }}
                />
              </li>
            );
          })}
        </ul>
      )}
      {account && answer && answer.unplaced > 0 && <p className="set-text">{FILING.unplaced(answer.unplaced)}</p>}
    </>
  );
}
