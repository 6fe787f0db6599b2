// A problem report to the people who build Ovel, and the debug log's recent
// calls that can go with it.
import { invoke } from "./client";

export interface DebugCall {
  id?: number | string;
  kind: "http" | "ai";
  at: string;
  ok: boolean;
  status?: number | null;
  method?: string | null;
  host?: string | null;
  path?: string | null;
  model?: string | null;
  route?: string | null;
  duration_ms: number;
  error?: string | null;
  sent?: string | null;
  response?: string | null;
  redacted?: boolean;
}

export interface ComposedReport {
  app_version: string;
  os: string;
  arch: string;
  route: string | null;
  signed_in: boolean;
  install_id: string | null;
  message: string;
  diagnostics: string | null;
}

export interface ReportAnswer {
  /** Null when the report was taken. */
  why: string | null;
  id?: string | null;
  report: ComposedReport;
}

export const debugCalls = (kind: "http" | "ai", limit = 200) => invoke<DebugCall[]>("debug_calls", { kind, limit });
export const reportSend = (message: string, diagnostics: string | null) =>
  invoke<ReportAnswer>("report_send", { message, diagnostics });
