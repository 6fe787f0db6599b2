// The founder's attached workspace folder. Its path survives restarts in
// local storage; the folder itself is read again by the program each time
// it is attached, so a folder that has gone away is simply forgotten.
import { useCallback, useEffect, useRef, useState } from "react";
import { openDialog } from "../components/folderDialog";
import { invoke, normaliseError } from "../ipc/client";
import { readStored, writeStored } from "../lib/storage";

export interface WorkspaceInfo {
  path: string;
  /** How many documents `docs/` holds. */
  docs: number;
  readable: number;
  readableCapped: boolean;
  claude: unknown;
}

export interface Workspace {
  workspace: WorkspaceInfo | null;
  busy: boolean;
  error: string | null;
  /** The first attempt to restore the stored folder has finished. */
  settled: boolean;
  attach: () => Promise<void>;
  attachPath: (path: string) => Promise<void>;
  detach: () => void;
  refresh: () => void;
}

const KEY = "workspace";

/** The local date as YYYY-MM-DD. */
export function localDate(now = new Date()): string {
  const p = (n: number) => String(n).padStart(2, "0");
  return `${now.getFullYear()}-${p(now.getMonth() + 1)}-${p(now.getDate())}`;
}

/** The last non-empty component of a path, split on "/" and "\"; the whole path when there is none. */
export function folderName(path: string): string {
  const parts = path.split(/[/\\]/).filter(Boolean);
  return parts.length ? parts[parts.length - 1] : path;
}

export function useWorkspace(): Workspace {
  const [workspace, setWorkspace] = useState<WorkspaceInfo | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [settled, setSettled] = useState(false);
  const current = useRef<WorkspaceInfo | null>(null);
  current.current = workspace;
  const restored = useRef(false);

  const attachPath = useCallback(async (path: string) => {
    const info = await invoke<WorkspaceInfo>("attach_workspace", { path, today: localDate() });
    setWorkspace(info);
    writeStored(KEY, info?.path ?? path);
    setError(null);
  }, []);

  useEffect(() => {
    if (restored.current) return;
    restored.current = true;
    const stored = readStored<unknown>(KEY, null);
    if (typeof stored !== "string" || stored === "") {
      setSettled(true);
      return;
    }
    attachPath(stored)
      .catch(() => {
        // A folder that is no longer there is forgotten without a word.
        writeStored(KEY, null);
        setError(null);
      })
      .finally(() => setSettled(true));
  }, [attachPath]);

  const attach = useCallback(async () => {
    setBusy(true);
    setError(null);
    try {
      const chosen = await openDialog({ directory: true, multiple: false, title: "Attach a folder" });
      if (typeof chosen === "string" && chosen) await attachPath(chosen);
    } catch (e) {
      setError(normaliseError(e).message);
    } finally {
      setBusy(false);
    }
  }, [attachPath]);

  const detach = useCallback(() => {
    setWorkspace(null);
    setError(null);
    writeStored(KEY, null);
  }, []);

  const refresh = useCallback(() => {
    const w = current.current;
    if (w) attachPath(w.path).catch(() => {});
  }, [attachPath]);

  return { workspace, busy, error, settled, attach, attachPath, detach, refresh };
}
