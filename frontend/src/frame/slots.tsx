// The places in the frame that other parts of the front end fill: the
// account block in the rail's foot, the clock, the dialogs and overlays, and
// the task list. Each is a small stand-in until its own module replaces the
// export here; the props say what the frame hands over.
import type { Workspace } from "../hooks/useWorkspace";
import type { Route } from "../ipc/commands";
import type { LocalIdentity } from "../ipc/session";
import type { AiConfig, Availability } from "../ipc/models";
import type { SessionState } from "../session/useSession";
import type { Updates } from "../views/account/useUpdates";
import type { Health } from "./routing";

export interface AccountBlockProps {
  session: SessionState;
  identity: LocalIdentity;
  workspace: Workspace;
  localModels: readonly string[];
  chosenModel: string | null;
  chooseModel: (name: string) => void;
  refreshModels: () => void;
  health: Health;
  chatRoute: Route;
  chatRemoteModel: string | null;
  runOn: (route: Route, model: string | null) => Promise<void>;
  openAiSettings: () => void;
  routes: readonly Availability[];
  place: string | null;
  weather: string;
  updates: Updates;
  /** Connected mailboxes; null while unknown. */
  mailboxes: number | null;
}

export { AccountMenu as AccountBlock } from "../views/account/AccountMenu";

export interface ClockProps {
  weather: string;
  place: string | null;
}

export { Clock } from "../clock/Clock";

export interface SettingsDialogProps {
  open: boolean;
  section: string | null;
  onClose: () => void;
  version: string;
  localOnly: boolean;
  accountKey: string | null;
  mailAccountKey: string | null;
  signedIn: boolean;
  updates: Updates;
}

export { SettingsDialog } from "../views/settings/SettingsDialog";

export interface IntegrationsDialogProps {
  open: boolean;
  section: string | null;
  onClose: () => void;
  onConfig: (config: AiConfig) => void;
}

export { IntegrationsDialog } from "../integrations/IntegrationsDialog";

export { LiveTaskEditor as TaskEditor } from "../views/tasks/TaskEditor";

export { UpdateToast as UpdateNotice } from "../views/account/UpdateToast";

export { ReportButton } from "../views/account/ReportDialog";

export { useTaskList, type TaskList } from "../views/tasks/useTaskList";
