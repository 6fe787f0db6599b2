// A refresh button that says what the refresh brought: "{n} new" when the
// count grew, "checked just now" otherwise, for five seconds.
import { useEffect, useRef, useState } from "react";
import { cls } from "../lib/classes";
import { SwapButton } from "./BusyButton";

export interface RefreshButtonProps {
  loading?: boolean;
  count: number;
  onRefresh: () => unknown;
  label?: string;
  className?: string;
}

const SHOWN_MS = 5000;
const BUSY_LABEL = "Refreshing…";

export function RefreshButton({ loading = false, count, onRefresh, label = "Refresh", className }: RefreshButtonProps) {
  const [running, setRunning] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  // The count when the refresh began; null when no refresh awaits its report.
  const before = useRef<number | null>(null);
  const busy = running || loading;

  const click = async () => {
    if (busy || before.current !== null) return;
    before.current = count;
    setMessage(null);
    setRunning(true);
    try {
      await onRefresh();
    } catch {
      // The caller shows its own failure; this one only reports the count.
    } finally {
      setRunning(false);
    }
  };

  useEffect(() => {
    if (before.current === null || running || loading) return;
    const grown = count - before.current;
    before.current = null;
    setMessage(grown > 0 ? `${grown} new` : "checked just now");
  }, [running, loading, count]);

  useEffect(() => {
    if (!message) return;
    const timer = window.setTimeout(() => setMessage(null), SHOWN_MS);
    return () => window.clearTimeout(timer);
  }, [message]);

  return (
    <span className={cls("refresh", className)}>
      <SwapButton label={label} busyLabel={BUSY_LABEL} busy={busy} className="ghost" onClick={click} />
      <span className="refresh-note" role="status">
        {message}
      </span>
    </span>
  );
}
