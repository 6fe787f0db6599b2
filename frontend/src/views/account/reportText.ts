// The texts of a problem report: the recent debug calls rendered and cut to
// the size the report may carry, and the plain-text report the founder can
// paste anywhere when sending fails.
import type { ComposedReport, DebugCall } from "../../ipc/report";

/** Bytes of diagnostics a report carries, each record counted with its line break. */
export const DIAGNOSTICS_BUDGET = 65_536;
const LONGEST_TEXT = 800;

const cut = (text: string) => (text.length > LONGEST_TEXT ? `${text.slice(0, LONGEST_TEXT)}…` : text);
const orMark = (v: string | null | undefined, mark: string) => (v === null || v === undefined || v === "" ? mark : v);
const outcome = (c: DebugCall) => `${c.ok ? "ok" : "FAILED"} ${c.duration_ms}ms`;

/** One record as its lines of text. */
export function renderCall(c: DebugCall): string {
  const head =
    c.kind === "http"
      ? `${c.at} http ${orMark(c.method, "?")} ${orMark(c.host, "?")}${c.path ?? ""} → ${c.status ?? "—"} ${outcome(c)}`
      : `${c.at} ai ${orMark(c.model, "?")} (${orMark(c.route, "?")}) → ${outcome(c)}`;
  const lines = [head];
  if (c.error) lines.push(`  error: ${cut(c.error)}`);
  if (c.redacted) lines.push("  (body withheld — Ovel account data)");
  else {
    if (c.sent) lines.push(`  sent: ${cut(c.sent)}`);
    if (c.response) lines.push(`  got: ${cut(c.response)}`);
  }
  return lines.join("\n");
}

const utf8 = new TextEncoder();

/**
 * Newest first, records taken while the running total (UTF-8 bytes plus one
 * for each line break) stays within the budget; a record too large to fit is
 * skipped and smaller, older ones are still taken.
 */
export function diagnosticsText(calls: readonly DebugCall[], budget = DIAGNOSTICS_BUDGET): string {
  const newestFirst = [...calls].sort((a, b) => (a.at < b.at ? 1 : a.at > b.at ? -1 : 0));
  const taken: string[] = [];
  let used = 0;
  for (const call of newestFirst) {
    const text = renderCall(call);
    const size = utf8.encode(text).length + 1;
    if (used + size > budget) continue;
    used += size;
    taken.push(text);
  }
  return taken.join("\n");
}

/** The report as plain text, diagnostics last when there are any. */
export function plainReport(r: ComposedReport): string {
  const lines = [
    "— Ovel problem report —",
    `Ovel ${r.app_version} · ${r.os}/${r.arch}`,
    `route: ${r.route ?? "—"} · signed in: ${r.signed_in ? "yes" : "no"}`,
    `install id: ${r.install_id ?? "—"}`,
    "",
    r.message,
  ];
  if (r.diagnostics) lines.push("", "— recent activity (redacted at capture) —", r.diagnostics);
  return lines.join("\n");
}
