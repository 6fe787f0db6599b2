// What Ovel does on its own: the background reader with its pace, then each
// pass with its timing, its last result and a button to run it now.
import { useState } from "react";
import { SwapButton } from "../../components/BusyButton";
import { normaliseError } from "../../ipc/client";
import { backgroundReading, passNow, setBackgroundPace, type BackgroundReading, type Pace, type PassStatus } from "../../ipc/passes";
import { cls } from "../../lib/classes";
import { Line, Segmented, useMounted, usePoll } from "./kit";
import { modelTime, resultLine, timingLine } from "./rules";
import { PACES, PASSES, READING } from "./texts";

export interface PassesProps {
  live: boolean;
  passes: readonly PassStatus[];
  localOnly: boolean;
  /** Results of this session's runs, by pass. */
  ran: Readonly<Record<string, string>>;
  onRan: (key: string, said: string) => void;
  reload: () => void;
}

export function PassesSection({ live, passes, localOnly, ran, onRan, reload }: PassesProps) {
  const [running, setRunning] = useState<string | null>(null);
  const mounted = useMounted();

  const run = async (key: string) => {
    if (running !== null) return;
    setRunning(key);
    try {
      const said = await passNow(key);
      onRan(key, typeof said === "string" ? said : String(said));
    } catch (e) {
      onRan(key, normaliseError(e).message);
    } finally {
      if (mounted.current) setRunning(null);
      reload();
    }
  };

  return (
    <>
      <ReadingBlock live={live} />
      {passes.length === 0 ? (
        <p className="empty-line">{PASSES.none}</p>
      ) : (
        <ul className="set-list">
          {passes.map((p) => {
            const result = resultLine(p, ran[p.key]);
            return (
              <li className="set-row" key={p.key} data-pass={p.key}>
                <div className="set-row-main">
                  <div className="set-row-title">{p.says}</div>
                  <div className="set-meta">{timingLine(p, localOnly)}</div>
                  {result && <div className={cls("set-meta", result.trouble && "is-bad")}>{result.text}</div>}
                </div>
                <SwapButton
                  label={PASSES.runNow}
                  busyLabel={PASSES.running}
                  busy={running === p.key}
                  disabled={running !== null}
                  className="ghost"
                  onClick={() => void run(p.key)}
                />
              </li>
            );
          })}
        </ul>
      )}
    </>
  );
}

function ReadingBlock({ live }: { live: boolean }) {
  const [state, setState] = useState<BackgroundReading | null>(null);
  const [pace, setPace] = useState<Pace>("gentle");
  const [error, setError] = useState<string | null>(null);
  // A refused pace stays said until the next choice; the read that follows
  // it succeeding must not wipe it at once.
  const [refused, setRefused] = useState<string | null>(null);
  const mounted = useMounted();

  const take = (r: BackgroundReading) => {
    if (!mounted.current || !r || typeof r !== "object") return;
    setState(r);
    setPace(r.pace);
    setError(null);
  };
  const read = () => {
    backgroundReading().then(take, (e) => {
      if (mounted.current) setError(normaliseError(e).message);
    });
  };
  usePoll(live, read);

  const choose = async (next: Pace) => {
    setPace(next);
    setRefused(null);
    try {
      take(await setBackgroundPace(next));
    } catch (e) {
      if (mounted.current) setRefused(normaliseError(e).message);
      read();
    }
  };

  const held = state?.state === "paused" || state?.state === "lowBattery";
  const settled = state?.state === "caughtUp";
  const meaning = PACES.find((p) => p.id === pace)?.meaning ?? "";
  return (
    <section className="set-block" aria-label={READING.head}>
      <h4 className="set-subhead">{READING.head}</h4>
      <p className={cls("set-line", held && "is-held", settled && "is-settled")} aria-live="polite">
        {state?.says ?? READING.looking}
      </p>
      {state && <p className="set-meta">{READING.modelToday(modelTime(state.minutesToday))}</p>}
      <Segmented label={READING.paceLabel} options={PACES} value={pace} onChange={(v) => void choose(v)} />
      <p className="set-meta">{meaning + READING.battery}</p>
      {error && <Line bad>{error}</Line>}
      {refused && <Line bad>{refused}</Line>}
    </section>
  );
}
