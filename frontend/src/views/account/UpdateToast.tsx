// The update toast laid over the window: the update line with what can be
// done about it, until the founder dismisses it; a new key (a newer
// version, an error, an install) brings it back.
import { useState } from "react";
import { cls } from "../../lib/classes";
import { toastKey, updateLine } from "./updateLine";
import type { Updates } from "./useUpdates";
import "./account.css";

export function UpdateToast({ updates }: { updates: Updates }) {
  const [dismissed, setDismissed] = useState<string | null>(null);
  const key = toastKey(updates);
  if (key === null || key === dismissed) return null;
  const { line, action, tone } = updateLine(updates);
  return (
    <div className={cls("update-toast", `is-${tone}`)} role="status" aria-live="polite" data-tone={tone}>
      <span className="update-toast-line">{line}</span>
      {action === "install" && (
        <button type="button" className="go" onClick={() => void updates.install()}>
          {updates.standing?.state === "ready" && updates.error === null ? "Install" : "Try again"}
        </button>
      )}
      {action === "relaunch" && (
        <button type="button" className="go" onClick={updates.relaunch}>
          Restart
        </button>
      )}
      {!updates.progress && (
        <button type="button" className="ghost" aria-label="Dismiss" onClick={() => setDismissed(key)}>
          Later
        </button>
      )}
    </div>
  );
}
