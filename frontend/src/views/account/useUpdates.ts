// The update state of the whole front end: one check on start, then every
// half hour and on a focus of the window at least five minutes after the
// last check began; installing with its progress; restarting.
import { useCallback, useEffect, useRef, useState } from "react";
import { normaliseError } from "../../ipc/client";
import { updateInstall, updateRelaunch, updateStanding } from "../../ipc/updates";
import { NO_UPDATE_STATE, type UpdateState } from "./updateLine";

export const CHECK_EVERY_MS = 1_800_000;
export const FOCUS_AFTER_MS = 300_000;

export interface Updates extends UpdateState {
  check: () => Promise<void>;
  install: () => Promise<void>;
  relaunch: () => void;
}

export function useUpdates(): Updates {
  const [state, setState] = useState<UpdateState>(NO_UPDATE_STATE);
  const checking = useRef(false);
  const startedAt = useRef<number | null>(null);
  const installing = useRef(false);
  const live = useRef(true);
  const patch = (p: Partial<UpdateState>) => {
    if (live.current) setState((s) => ({ ...s, ...p }));
  };

  const check = useCallback(async () => {
    if (checking.current) return;
    checking.current = true;
    startedAt.current = Date.now();
    patch({ checking: true });
    let standing = null;
    try {
      standing = await updateStanding();
    } catch {
      // A failed check reads as no standing until the next one.
    }
    checking.current = false;
    patch({ standing: standing && typeof standing === "object" ? standing : null, checking: false, checkedAt: Date.now() });
  }, []);

  const install = useCallback(async () => {
    if (installing.current) return;
    installing.current = true;
    patch({ error: null, progress: null });
    try {
      await updateInstall((progress) => {
        patch(progress.step === "installed" ? { progress, installed: true } : { progress });
      });
    } catch (e) {
      patch({ error: normaliseError(e).message, progress: null });
    } finally {
      installing.current = false;
    }
  }, []);

  const relaunch = useCallback(() => {
    updateRelaunch().catch(() => {});
  }, []);

  useEffect(() => {
    live.current = true;
    void check();
    const timer = window.setInterval(() => void check(), CHECK_EVERY_MS);
    const onFocus = () => {
      const began = startedAt.current;
      if (began === null || Date.now() - began >= FOCUS_AFTER_MS) void check();
    };
    window.addEventListener("focus", onFocus);
    return () => {
      live.current = false;
      window.clearInterval(timer);
      window.removeEventListener("focus", onFocus);
    };
  }, [check]);

  return { ...state, check, install, relaunch };
}
