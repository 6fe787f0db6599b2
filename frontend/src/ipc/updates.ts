// Ovel updating itself: where this build stands against the newest release,
// installing that release with its progress on a channel, and restarting
// into it.
import { channel, invoke } from "./client";

export type StandingState = "ready" | "current" | "idle" | "unreachable";

export interface UpdateStanding {
  state: StandingState;
  /** With `ready` the version on offer; otherwise the running one. */
  version: string;
  /** The running version, given with `ready`. */
  current?: string | null;
  /** Given with `idle` and `unreachable`. */
  why?: string | null;
  /** Release notes, given with `ready`. */
  notes?: string | null;
}

export interface UpdateProgress {
  step: "downloading" | "installing" | "installed";
  got?: number;
  total?: number;
}

export const updateStanding = () => invoke<UpdateStanding>("update_standing");
/** Resolves when the install is done; each step arrives on the channel first. */
export const updateInstall = (onProgress: (p: UpdateProgress) => void) =>
  invoke<null>("update_install", { progress: channel<UpdateProgress>(onProgress) });
/** The program restarts; the answer may never arrive. */
export const updateRelaunch = () => invoke<null>("update_relaunch");
