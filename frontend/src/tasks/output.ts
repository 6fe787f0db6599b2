// What a run shows the founder: its work without the hand-over headings and
// the status line. This is the page's own reading of a status line (any
// case, "NEEDS YOU" too); the run assessment reads them by its own rule.

export const RUN_HEADINGS = ["## What I did", "## What I found", "## Blocked on", "## Next Action"] as const;

/** The line that lists the three statuses a run ends with. */
export const STATUS_LINE = "TASK: DONE | NEEDS_YOU | BLOCKED";

const STATUS = /^task:\s*(?:done|needs_you|needs you|blocked)\.?$/i;

/** "TASK: DONE" and its kin, in any case, white space around it, at most one full stop. */
export const isStatusLine = (line: string) => STATUS.test(line.trim());

/**
 * The text up to the first run heading (found in any case), without status
 * lines, its end trimmed; a text with neither comes back as it is.
 */
export function visibleOutput(text: string): string {
  const lower = text.toLowerCase();
  const cuts = RUN_HEADINGS.map((h) => lower.indexOf(h.toLowerCase())).filter((i) => i >= 0);
  const lines = (cuts.length ? text.slice(0, Math.min(...cuts)) : text).split("\n");
  const kept = lines.filter((l) => !isStatusLine(l));
  if (!cuts.length && kept.length === lines.length) return text;
  return kept.join("\n").trimEnd();
}
