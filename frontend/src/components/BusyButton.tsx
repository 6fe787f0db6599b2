// A button that runs an asynchronous action at most once at a time. Both
// labels share one grid cell, the hidden one invisible, so the button keeps
// the width of the longer label while it works.
import { useRef, useState } from "react";
import { cls } from "../lib/classes";

export interface BusyButtonProps {
  label: string;
  busyLabel: string;
  action: () => unknown;
  disabled?: boolean;
  className?: string;
}

export function BusyButton({ label, busyLabel, action, disabled, className }: BusyButtonProps) {
  const [busy, setBusy] = useState(false);
  // The state lags a render behind; the ref stops a second click at once.
  const running = useRef(false);

  const click = async () => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    try {
      await action();
    } catch {
      // The action reports its own failure.
    } finally {
      running.current = false;
      setBusy(false);
    }
  };

  return (
    <SwapButton
      label={label}
      busyLabel={busyLabel}
      busy={busy}
      disabled={disabled}
      className={className}
      onClick={click}
    />
  );
}

export interface SwapButtonProps {
  label: string;
  busyLabel: string;
  busy: boolean;
  disabled?: boolean;
  className?: string;
  onClick: () => unknown;
}

// The button face both busy buttons share: both labels in one grid cell, the
// one not shown kept invisible, so the width never jumps.
export function SwapButton({ label, busyLabel, busy, disabled, className, onClick }: SwapButtonProps) {
  return (
    <button
      type="button"
      className={cls("act", className, busy && "is-busy")}
      disabled={disabled || busy}
      aria-busy={busy || undefined}
      onClick={onClick}
    >
      <span className="act-swap">{busy ? busyLabel : label}</span>
      <span className="act-ghost" aria-hidden="true">
        {busy ? label : busyLabel}
      </span>
    </button>
  );
}
