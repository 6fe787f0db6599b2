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
  // What takes the message away. Started in the same step that sets the
  // message, never in an effect after it shows: an effect runs a task later,
  // and the five seconds would then start some time after the message could
  // be seen.
  const quiet = useRef<number | undefined>(undefined);
  const busy = running || loading;

  const show = (text: string | null) => {
    window.clearTimeout(quiet.current);
    quiet.current = text === null ? undefined : window.setTimeout(() => setMessage(null), SHOWN_MS);
    setMessage(text);
  };
  useEffect(() => () => window.clearTimeout(quiet.current), []);

  const click = async () => {
    if (busy || before.current !== null) return;
    before.current = count;
    show(null);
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
    show(grown > 0 ? `${grown} new` : "checked just now");
  }, [running, loading, count]);

  return (
    <span className={cls("refresh", className)}>
      <SwapButton label={label} busyLabel={BUSY_LABEL} busy={busy} className="ghost" onClick={click} />
      <span className="refresh-note" role="status">
        {message}
      </span>
    </span>
  );
}
