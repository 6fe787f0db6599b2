// Small pieces the Settings sections share: polling while live, the
// segmented choice, and a section's heading with its note.
import { useEffect, useRef, type ReactNode } from "react";
import { cls } from "../../lib/classes";
import { HEADS, type SectionId } from "./texts";

export const POLL_MS = 10_000;

/** Runs `read` at once and every `ms` while `live`; the latest `read` is always the one called. */
export function usePoll(live: boolean, read: () => void, ms = POLL_MS): void {
  const latest = useRef(read);
  latest.current = read;
  useEffect(() => {
    if (!live) return;
    latest.current();
    const timer = window.setInterval(() => latest.current(), ms);
    return () => window.clearInterval(timer);
  }, [live, ms]);
}

/** A ref that is false once the component has gone, so late answers are dropped. */
export function useMounted() {
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return mounted;
}

export interface SegmentedProps<V extends string> {
  label: string;
  options: ReadonlyArray<{ id: V; label: string }>;
  value: V;
  disabled?: boolean;
  onChange: (v: V) => void;
}

export function Segmented<V extends string>({ label, options, value, disabled, onChange }: SegmentedProps<V>) {
  return (
    <div className="pills" role="radiogroup" aria-label={label}>
      {options.map((o) => (
        <button
          type="button"
          key={o.id}
          className="pill"
          role="radio"
          aria-checked={o.id === value}
          disabled={disabled}
          onClick={() => onChange(o.id)}
        >
          {o.label}
        </button>
      ))}
    </div>
  );
}

export function SectionHead({ id }: { id: SectionId }) {
  const h = HEADS[id];
  return (
    <header className="set-head">
      <h3 className="set-title">{h.heading}</h3>
      <p className="set-note">{h.note}</p>
    </header>
  );
}

export function Line({ bad, children, live }: { bad?: boolean; children: ReactNode; live?: boolean }) {
  return (
    <p className={cls("set-line", bad && "is-bad")} aria-live={live ? "polite" : undefined}>
      {children}
    </p>
  );
}
