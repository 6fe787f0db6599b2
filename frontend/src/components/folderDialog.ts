// The platform's open panel, through the shell's dialog operation.
import { invoke } from "../ipc/client";

export interface OpenDialogOptions {
  title?: string;
  directory?: boolean;
  multiple?: boolean;
  defaultPath?: string;
  filters?: { name: string; extensions: string[] }[];
}

/** A path, a list of paths (when several may be chosen), or null when cancelled. */
export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke<string | string[] | null>("plugin:dialog|open", { options: Object.freeze({ ...options }) });
}
