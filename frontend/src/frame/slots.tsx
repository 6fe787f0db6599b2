// The places in the frame that other parts of the front end fill: the
// account block in the rail's foot, the clock, the dialogs and overlays, and
// the task list. Each is a small stand-in until its own module replaces the
// export here; the props say what the frame hands over.
import type { Agent } from "../agents/model";
import { Modal } from "../components/Modal";
import type { Workspace } from "../hooks/useWorkspace";
import type { Route } from "../ipc/commands";
import type { LocalIdentity } from "../ipc/session";
import type { AiConfig, Availability } from "../ipc/models";
import type { SessionState } from "../session/useSession";
import type { TaskRecord } from "../tasks/record";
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

export interface TaskEditorProps {
  draft: TaskRecord | null;
  inList: boolean;
  canStart: boolean;
  agents: readonly Agent[];
  onClose: () => void;
}

export function TaskEditor({ draft, onClose }: TaskEditorProps) {
  return (
    <Modal open={draft !== null} onClose={onClose} title="Task" className="slot-dialog">
      <p className="empty-line">{draft?.title ?? ""}</p>
    </Modal>
  );
}

export { UpdateToast as UpdateNotice } from "../views/account/UpdateToast";

export { ReportButton } from "../views/account/ReportDialog";

export interface TaskList {
  tasks: readonly TaskRecord[];
}

/** The task list model; empty until the task list is built. */
export function useTaskList(_scopes: readonly string[] | null, _agents: readonly Agent[]): TaskList {
  return EMPTY_TASKS;
}

const EMPTY_TASKS: TaskList = { tasks: [] };
