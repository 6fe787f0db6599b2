// The text of one task run: the task's brief, why this run happens, what
// changed since the last one and what it handed over, the rules of the
// route, and the closing block of headings and the status line.
import type { Route } from "../ipc/commands";
import type { Baton } from "./baton";
import { localDateText, spokenDate } from "./dates";
import { fence } from "./fence";
import { RUN_HEADINGS, STATUS_LINE } from "./output";
import type { TaskRecord } from "./record";

export type RunReason = "first" | "founder" | "retry" | "cooldown" | "answered";

/** A task's title, description and deadline as a run saw them. */
export interface Seen {
  title: string;
  description: string;
  deadline: string | null;
}

export interface RunContext {
  /** Default: "founder" when there is a baton, else "first". */
  reason?: RunReason;
  retry?: number;
  lastSentence?: string | null;
  lastHadNoStatus?: boolean;
  seen?: Seen | null;
  /** What the founder wrote to the task since, in order. */
  said?: readonly string[];
  today?: Date;
}

export const RETRY_LIMIT = 2;

type PromptTask = Pick<TaskRecord, "title" | "description" | "deadline" | "state" | "priority" | "source">;

/** "TASK: {title}", then the description when it is not blank: fenced as mail for a task made from mail. */
export function taskBrief(task: Pick<TaskRecord, "title" | "description" | "source">, tag?: string): string {
  const lines = [`TASK: ${task.title}`];
  if (task.description.trim()) lines.push(task.source === "email" ? fence("mail", [], task.description, tag) : task.description);
  return lines.join("\n");
}

function why(reason: RunReason, lastSentence: string | null | undefined): string {
  switch (reason) {
    case "first":
      return "This is the first run on this task.";
    case "founder":
      return "The founder asked for another run.";
    case "retry":
      return `The last run ${lastSentence ?? "produced nothing"}. Do the work this time.`;
    case "cooldown":
      return `Resumed after a pause; the last run ${lastSentence ?? "did not finish"}.`;
    case "answered":
      return "You asked the founder a question and they answered it below. Continue with their answer.";
  }
}

function changes(task: PromptTask, seen: Seen | null | undefined, said: readonly string[]): string[] {
  const out: string[] = [];
  if (seen) {
    if (task.title !== seen.title) out.push(`- The founder changed the title from "${seen.title}" to "${task.title}".`);
    if (task.description.trim() !== seen.description.trim())
      out.push("- The founder changed the description; the brief above is the new one.");
    if (task.deadline !== seen.deadline)
      out.push(task.deadline ? `- The founder set the deadline to ${spokenDate(task.deadline)}.` : "- The founder removed the deadline.");
  }
  for (const text of said) out.push(`- The founder wrote: "${text.trim()}"`);
  return out;
}

const REMOTE_RULES = [
  "- Use your tools before you say you cannot. The web is yours to search and fetch, and the ovel server carries the founder's mail index, memory and what they are owed. Stop only for something no tool of yours can reach — an account you cannot sign into, a document nobody gave you — and then say what is missing in one line.",
  "- Otherwise write the finished work. No preamble, no plan, and never repeat the task back.",
  "- You cannot send, file, schedule or attach anything. Never say you did. Write what the founder will send.",
  "- If it is a message, write only the message, and do not sign it.",
  "- Invent nothing. Every name, number, date and quotation is one you were given or one you looked up — and if you looked it up, say where.",
  "- Under 120 words if the work is a message or a draft. If the task asks for research, a report or a review, take the room that needs — and no more.",
];

const LOCAL_RULES = [
  "- If this needs something you were not given — an inbox, a calendar, a file, the web — say what is missing in one line and stop.",
  REMOTE_RULES[1],
  REMOTE_RULES[2],
  REMOTE_RULES[3],
  "- Invent nothing. No names, numbers, dates or quotations you were not given.",
  "- Under 120 words, not counting the headings.",
];

/** The fifteen lines every run ends its prompt with. */
export const CLOSING_BLOCK = [
  RUN_HEADINGS[0],
  "One or two lines. Only things you actually did.",
  "",
  RUN_HEADINGS[1],
  "Facts, with the source. Nothing you did not read.",
  "",
  RUN_HEADINGS[2],
  "What is in the way, or `nothing`.",
  "",
  RUN_HEADINGS[3],
  "The single next physical, visible step. One line.",
  "",
  "Then one last line, alone, exactly one of:",
  STATUS_LINE,
  "DONE when the finished work is above. NEEDS_YOU when the founder must answer something first: put the question under Blocked on. BLOCKED when something outside this machine is in the way, named under Blocked on.",
].join("\n");

const recorded = (text: unknown) => (typeof text === "string" && text.trim() ? text : "nothing recorded");

/** The prompt of one run of `task`; `tag` is the fence's (random when absent). */
export function taskRunPrompt(
  task: PromptTask,
  baton: Baton | null | undefined,
  route: Route,
  context: RunContext = {},
  tag?: string,
): string {
  const reason = context.reason ?? (baton ? "founder" : "first");
  const today = context.today ?? new Date();
  const todayText = localDateText(today);
  const lines = [
    "Do this task now. Write the finished work, then the four headings and the status line at the end.",
    "",
    taskBrief(task, tag),
    "",
    `WHY THIS RUN: ${why(reason, context.lastSentence)}`,
  ];
  if (reason === "retry") {
    lines.push(`RETRY: ${context.retry ?? 0} of ${RETRY_LIMIT}.`);
    if (context.lastHadNoStatus) lines.push("It also ended without the TASK: line. End with it this time.");
  }
  const deadline = task.deadline
    ? `Deadline: ${spokenDate(task.deadline)}${task.deadline < todayText ? ", overdue" : ""}.`
    : "No deadline.";
  lines.push(`TODAY: ${spokenDate(todayText)}. ${deadline}`);
  lines.push(`STATE: ${task.state}, ${task.priority} priority.`);
  if (reason !== "first") {
    const changed = changes(task, context.seen, context.said ?? []);
    lines.push("", "CHANGED SINCE THE LAST RUN:", ...(changed.length ? changed : ["Nothing has changed."]));
  }
  if (baton) {
    lines.push(
      "",
      "THE LAST RUN HANDED OVER. Continue from it; do not start again.",
      `DONE: ${recorded(baton.did)}`,
      `FOUND: ${recorded(baton.found)}`,
      `BLOCKED ON: ${baton.blocked ?? "nothing"}`,
      `NEXT ACTION: ${baton.nextAction}`,
    );
  }
  lines.push("", ...(route === "local" ? LOCAL_RULES : REMOTE_RULES));
  lines.push("", "Then, on their own lines, exactly these four headings:", "", CLOSING_BLOCK);
  return lines.join("\n");
}
