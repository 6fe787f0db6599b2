// The views of the rail, in rail order, with when each is shown and what it
// counts. The view `task` (one task in full) has no item: while it is shown
// the rail marks "Tasks".
import type { NavItem } from "../components/NavList";

export const RAIL_VIEWS = [
  { id: "setup", label: "Set up" },
  { id: "day", label: "The day" },
  { id: "mail", label: "Mail" },
  { id: "calendar", label: "Calendar" },
  { id: "tasks", label: "Tasks" },
  { id: "suggested", label: "Suggested" },
  { id: "quests", label: "Quests" },
  { id: "chat", label: "Chat" },
  { id: "contacts", label: "People" },
  { id: "artifacts", label: "Artifacts" },
  { id: "agents", label: "Agents" },
  { id: "gaps", label: "Questions" },
  { id: "memory", label: "Memory" },
] as const;

export type RailViewId = (typeof RAIL_VIEWS)[number]["id"];

export interface RailInputs {
  openSteps: number;
  setupDismissed: boolean;
  openTasks: number;
  suggested: number;
  artifacts: number;
  agents: number;
  questions: number;
}

const plural = (n: number, one: string, many: string) => `${n.toLocaleString()} ${n === 1 ? one : many}`;

/**
 * What each count counts, in words: read out with the item's label
 * ("Agents, 2 agents") and its hover title, where the figure alone says
 * only a number.
 */
const COUNT_WORDS: Partial<Record<RailViewId, (n: number) => string>> = {
  setup: (n) => `${plural(n, "step", "steps")} to do`,
  tasks: (n) => plural(n, "open task", "open tasks"),
  suggested: (n) => `${plural(n, "ask", "asks")} for you to decide`,
  artifacts: (n) => plural(n, "item", "items"),
  agents: (n) => plural(n, "agent", "agents"),
  gaps: (n) => plural(n, "open question", "open questions"),
};

/** The rail's items as shown now, each with its count (shown only above 0). */
export function railItems(i: RailInputs): NavItem[] {
  const counts: Partial<Record<RailViewId, number>> = {
    setup: i.openSteps,
    tasks: i.openTasks,
    suggested: i.suggested,
    artifacts: i.artifacts,
    agents: i.agents,
    gaps: i.questions,
  };
  return RAIL_VIEWS.filter((v) => {
    if (v.id === "setup") return i.openSteps > 0 && !i.setupDismissed;
    if (v.id === "gaps") return i.questions > 0;
    return true;
  }).map((v) => {
    const count = counts[v.id];
    const words = COUNT_WORDS[v.id];
    return { id: v.id, label: v.label, count, countLabel: count !== undefined && words ? words(count) : undefined };
  });
}

/** The rail item marked for a view. */
export const railMark = (view: string) => (view === "task" ? "tasks" : view);
