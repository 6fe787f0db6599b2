// The counts beside the rail's items that come from the program: suggested
// obligations of the founder, open questions and connected mailboxes. Each
// is read when its key changes and again on the occasions its caller names
// (the suggested count also after every pass that changes the ledger);
// a failure keeps the count, and an answer for a key that has since changed
// (or after the frame went away) is dropped.
import { useEffect, useRef, useState } from "react";
import { EVENTS, listenWhileMounted, passRanKey } from "../ipc/client";
import { gapCount, LEDGER_PASSES, ledgerCounts, mailAccounts } from "../ipc/commands";

/**
 * Reads `read(key)` whenever the key or `again` changes. Without a key the
 * value is `none`. An answer is kept only while its key is still current.
 */
function useKeyedCount<K>(key: K | null, again: unknown, none: number | null, read: (key: K) => Promise<number>) {
  const [count, setCount] = useState<number | null>(none);
  const current = useRef<K | null>(key);
  current.current = key;
  const readRef = useRef(read);
  readRef.current = read;

  useEffect(() => {
    if (key === null) {
      setCount(none);
      return;
    }
    readRef.current(key).then(
      (n) => {
        // A later read for the same key does not drop this answer; a changed
        // key, or the frame gone (null), does.
        if (current.current === key) setCount(n);
      },
      () => {},
    );
  }, [key, again, none]);

  useEffect(
    () => () => {
      current.current = null;
    },
    [],
  );
  return count;
}

const numberOr0 = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

export interface CountInputs {
  mailAccountKey: string | null;
  accountKey: string | null;
  inside: boolean;
  view: string;
  /** Raised when the questions view changed something. */
  questionsChanged: number;
  integrationsOpen: boolean;
}

export interface Counts {
  suggested: number;
  questions: number;
  /** null outside, and until the first answer. */
  mailboxes: number | null;
}

/** Raised each time a background pass that changes the ledger has run. */
function useLedgerRuns(): number {
  const [runs, setRuns] = useState(0);
  useEffect(
    () =>
      listenWhileMounted(EVENTS.passRan, (e) => {
        if (LEDGER_PASSES.has(passRanKey(e.payload) ?? "")) setRuns((n) => n + 1);
      }),
    [],
  );
  return runs;
}

export function useCounts(i: CountInputs): Counts {
  // The asks arrive with the passes, whatever page the founder stays on.
  const ledgerRuns = useLedgerRuns();
  const suggested = useKeyedCount(i.mailAccountKey, `${i.view}\n${ledgerRuns}`, 0, (key) =>
    ledgerCounts(key).then((c) => numberOr0(c?.suggestedMine)),
  );
  const questions = useKeyedCount(i.accountKey, `${i.view}\n${i.questionsChanged}`, 0, () => gapCount().then(numberOr0));
  const mailboxes = useKeyedCount(i.inside ? true : null, i.integrationsOpen, null, () =>
    mailAccounts().then((list) => (Array.isArray(list) ? list.length : 0)),
  );
  return { suggested: suggested ?? 0, questions: questions ?? 0, mailboxes };
}
