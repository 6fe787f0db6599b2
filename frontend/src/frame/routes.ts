// The frame's one route table: the module that draws each view. Every view
// loads lazily, on first use, behind an error boundary of its own. A view
// built later replaces its placeholder entry with
//   day: () => import("../views/day/DayView"),
// whose default export takes ViewGivenMap["day"] as its props.
import type { ComponentType } from "react";
import type { ViewGivenMap, ViewId } from "./given";

type Loader<P> = () => Promise<{ default: ComponentType<P> }>;

export type RouteTable = { [K in ViewId]: Loader<ViewGivenMap[K]> | "placeholder" };

export const ROUTES: RouteTable = {
  day: () => import("../views/day/DayView"),
  mail: () => import("../views/mail/MailView"),
  calendar: () => import("../views/calendar/CalendarView"),
  tasks: () => import("../views/tasks/TasksView"),
  task: () => import("../views/task/TaskView"),
  suggested: () => import("../views/suggested/SuggestedView"),
  quests: () => import("../views/quests/QuestsView"),
  chat: () => import("../views/chat/ChatView"),
  contacts: () => import("../views/people/PeopleView"),
  artifacts: () => import("../views/artifacts/ArtifactsView"),
  agents: () => import("../views/agents/AgentsView"),
  gaps: () => import("../views/questions/QuestionsView"),
  memory: () => import("../views/memory/MemoryView"),
  setup: () => import("../views/setup/SetupView"),
};

const KNOWN = new Set<string>(Object.keys(ROUTES));

/**
 * The view that draws a view id: its own, or the chat view for an id with
 * no view of its own and for `task` while its task is not in the list.
 */
export function routeOf(view: string, taskListed: boolean): ViewId {
  if (view === "task") return taskListed ? "task" : "chat";
  return KNOWN.has(view) ? (view as ViewId) : "chat";
}
