// The local model server that reads mail on this computer.
import { invoke } from "./client";

export interface ReaderWork {
  phase: "downloading" | "verifying" | "installing" | "starting" | "pulling" | string;
  done?: number | null;
  total?: number | null;
}

export interface ReaderStatus {
  installed: boolean;
  running: boolean;
  model: string | null;
  canInstall: boolean;
  remote: boolean;
  /** Ovel found a copy it can turn on; false for a server that answered before from somewhere Ovel does not look. */
  canStart?: boolean;
  error: string | null;
  work: ReaderWork | null;
}

export const ollamaStatus = () => invoke<ReaderStatus>("ollama_status");
export const setupOllama = () => invoke<null>("setup_ollama");
