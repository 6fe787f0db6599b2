// The pure rules of the update state: the one line it reads as (with the
// action it offers and its tone), and the key that decides whether the
// toast shows again after the founder dismissed it.
import type { UpdateProgress, UpdateStanding } from "../../ipc/updates";

export interface UpdateState {
  standing: UpdateStanding | null;
  progress: UpdateProgress | null;
  error: string | null;
  installed: boolean;
  checking: boolean;
  /** When the last check ended, as epoch milliseconds. */
  checkedAt: number | null;
}

export const NO_UPDATE_STATE: UpdateState = {
  standing: null,
  progress: null,
  error: null,
  installed: false,
  checking: false,
  checkedAt: null,
};

export type UpdateAction = "install" | "relaunch" | null;
export type Tone = "attention" | "bad" | "quiet";

export interface UpdateLine {
  line: string;
  action: UpdateAction;
  tone: Tone;
}

const quiet = (line: string): UpdateLine => ({ line, action: null, tone: "quiet" });

/** The first matching condition wins. */
export function updateLine(u: UpdateState): UpdateLine {
  if (u.installed) return { line: "Updated. Restart to use the new version.", action: "relaunch", tone: "attention" };
  if (u.error !== null) return { line: u.error, action: "install", tone: "bad" };
  const p = u.progress;
  if (p) {
    if (p.step === "installing") return quiet("Installing…");
    if (p.step === "downloading" && p.total) {
      const percent = Math.min(99, Math.floor(((p.got ?? 0) / p.total) * 100));
      return quiet(`Downloading… ${percent}%`);
    }
    return quiet("Downloading…");
  }
  const s = u.standing;
  if (!s) return quiet("Checking for updates…");
  switch (s.state) {
    case "ready":
      return { line: `Ovel ${s.version} is out. You have ${s.current ?? ""}.`, action: "install", tone: "attention" };
    case "current":
      return quiet(`Ovel ${s.version} · up to date`);
    case "idle":
      return quiet(`Ovel ${s.version} · ${s.why ?? ""}`);
    default:
      return { line: s.why ?? "", action: null, tone: "bad" };
  }
}

/** "restart", "progress", "error", "ready-{version}", or none. */
export function toastKey(u: UpdateState): string | null {
  if (u.installed) return "restart";
  if (u.progress) return "progress";
  if (u.error !== null) return "error";
  if (u.standing?.state === "ready") return `ready-${u.standing.version}`;
  return null;
}

/** The version this front end runs: `current` while an update is ready, else `version`. */
export function runningVersion(s: UpdateStanding | null): string | null {
  if (!s) return null;
  return s.state === "ready" ? (s.current ?? null) : s.version;
}
