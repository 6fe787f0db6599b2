// The places in the frame that other parts of the front end fill: the
// account block in the rail's foot, the clock, the dialogs and overlays, and
// the task list. Each is a small stand-in until its own module replaces the
// export here; the props say what the frame hands over.
export { AccountMenu as AccountBlock } from "../views/account/AccountMenu";

export { Clock } from "../clock/Clock";

export { SettingsDialog } from "../views/settings/SettingsDialog";

export { IntegrationsDialog } from "../integrations/IntegrationsDialog";

export { LiveTaskEditor as TaskEditor } from "../views/tasks/TaskEditor";

export { UpdateToast as UpdateNotice } from "../views/account/UpdateToast";

export { ReportButton } from "../views/account/ReportDialog";

export { useTaskList, type TaskList } from "../views/tasks/useTaskList";
