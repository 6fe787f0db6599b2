// The frame's one route table: the module that draws each view, whose
// default export takes the view's ViewGivenMap entry as its props. Every
// view loads lazily, on first use, behind an error boundary of its own.
import type { ComponentType } from "react";
import type { ViewGivenMap, ViewId } from "./given";

type Loader<P> = () => Promise<{ default: ComponentType<P> }>;

export type RouteTable = { [K in ViewId]: Loader<ViewGivenMap[K]> };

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
