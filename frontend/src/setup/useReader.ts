// The local reader's status while the founder is inside: read at once and
// on every focus of the window, and polled: every 1.5 s while work runs,
// every 5 s while it is not ready, and every 30 s once ready and idle, so
// that a model server that stops answering no longer shows as ready (a
// window that keeps its focus would otherwise never look again).
import { useCallback, useEffect, useRef, useState } from "react";
import { ollamaStatus, setupOllama, type ReaderStatus } from "../ipc/reader";
import { readerReady } from "./steps";

export interface ReaderState {
  status: ReaderStatus | null;
  setUp: () => Promise<void>;
}

const WORKING_MS = 1_500;
const WAITING_MS = 5_000;
const READY_MS = 30_000;

export function useReader(enabled: boolean): ReaderState {
  const [status, setStatus] = useState<ReaderStatus | null>(null);
  const live = useRef(false);

  const read = useCallback(() => {
    ollamaStatus().then(
      (s) => {
        if (live.current && s && typeof s === "object") setStatus(s);
      },
      () => {},
    );
  }, []);

  useEffect(() => {
    live.current = enabled;
    if (!enabled) return;
    read();
    window.addEventListener("focus", read);
    return () => {
      live.current = false;
      window.removeEventListener("focus", read);
    };
  }, [enabled, read]);

  const idleAndReady = readerReady(status) && !status?.work;
  const working = !!status?.work;
  useEffect(() => {
    if (!enabled || !status) return;
    const timer = window.setTimeout(read, working ? WORKING_MS : idleAndReady ? READY_MS : WAITING_MS);
    return () => window.clearTimeout(timer);
  }, [enabled, status, idleAndReady, working, read]);

  const setUp = useCallback(async () => {
    try {
      await setupOllama();
    } catch {
      // The program reports set-up trouble in the status's error.
    }
    read();
  }, [read]);

  return { status, setUp };
}
