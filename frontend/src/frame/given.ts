// What the frame gives each view, by view id. A view's component takes its
// entry here as its props; the frame's context (useFrame and the state
// hooks in context.ts) holds everything else the views share.
import type { Agent } from "../agents/model";
import type { Route } from "../ipc/commands";
import type { AiConfig } from "../ipc/models";
import type { WorkspaceInfo } from "../hooks/useWorkspace";
import type { SetupFacts } from "../setup/steps";
import type { TaskRecord, TaskState } from "../tasks/record";
import type { LiveSource } from "../views/tasks/live";
import type { TaskList } from "../views/tasks/useTaskList";
import type { Artifact } from "./artifacts";
import type { Conversation } from "./conversations";
import type { Health } from "./routing";

/** A quest to bring into view; each focus (by its number) is applied once. */
export interface QuestFocus {
  id: string;
  n: number;
}

export interface FeedGiven {
  /** The session's scopes; null while unknown. */
  scopes: readonly string[] | null;
  localOnly: boolean;
  onSignIn: () => void;
}

export interface ViewGivenMap {
  day: FeedGiven & {
    mailAccountKey: string | null;
    /** The founder's addresses in lower case. */
    ownerAddresses: readonly string[];
    show: (view: string) => void;
  };
  mail: FeedGiven & {
    ownerAddresses: readonly string[];
    threadToOpen: string | null;
    clearThread: () => void;
  };
  calendar: FeedGiven;
  contacts: FeedGiven;
  tasks: FeedGiven & {
    model: TaskList;
    /** In roster order. */
    agents: readonly Agent[];
    /** Opens the task editor with the task. */
    onOpen: (task: TaskRecord) => void;
    /** Shows the task in full. */
    onExpand: (taskId: string) => void;
    live: LiveSource | null;
    onRun: (task: TaskRecord) => void;
    onStop: (taskId: string) => void;
    canStart: boolean;
  };
  task: {
    task: TaskRecord;
    agents: readonly Agent[];
    live: LiveSource | null;
    canStart: boolean;
    onBack: () => void;
    onEdit: () => void;
    onDelegate: (agentId: string) => void;
    onState: (state: TaskState) => void;
    onRun: () => void;
    onStop: () => void;
    onAsk: (question: string) => void;
    onAnswer: (text: string) => void;
    onDiscardRun: () => void;
    onOriginUndone: (answer: unknown) => void;
    folder: WorkspaceInfo | null;
  };
  quests: { accountKey: string | null; workspacePath: string | null; focus: QuestFocus | null };
  artifacts: {
    artifacts: readonly Artifact[];
    selectedId: string | null;
    onSelect: (id: string | null) => void;
    onCreate: (item: Artifact) => void;
    onRename: (id: string, name: string) => void;
    onMove: (id: string, parent: string | null) => void;
    onDelete: (ids: readonly string[]) => void;
    /** In roster order. */
    agents: readonly Agent[];
    model: string | null;
    canAsk: boolean;
    workspacePath: string | null;
  };
  suggested: {
    mailAccountKey: string | null;
    signedIn: boolean;
    localOnly: boolean;
    /** The founder's addresses in lower case. */
    ownerAddresses: readonly string[];
    onPromoted: () => void;
    openSettings: () => void;
  };
  /** `openData` opens Settings at "Your data"; null where the frame offers no Settings. */
  memory: { openData: (() => void) | null };
  gaps: { onChanged: () => void };
  setup: {
    accountEmail: string | null;
    localOnly: boolean;
    facts: SetupFacts;
    workspace: WorkspaceInfo | null;
    folderBusy: boolean;
    attachFolder: () => void;
    chatRoute: Route;
    chooseRoute: (route: Route) => void;
    connectMailbox: () => void;
    setUpReader: () => void;
    dismiss: () => void;
  };
  agents: {
    /** Unsorted, as the roster holds them. */
    agents: readonly Agent[];
    localModels: readonly string[];
    chosenModel: string | null;
    save: (agent: Agent) => Promise<void>;
    remove: (id: string) => Promise<void>;
    openChat: (agentId: string) => void;
    /** Open tasks per holder: "me" or an agent's id. */
    openTasks: Readonly<Record<string, number>>;
    newAgentSignal: number;
    approve: (id: string) => Promise<void>;
    /** Only when signed in to an account with an organisation. */
    sync: (() => Promise<void>) | null;
    syncBusy: boolean;
    syncNote: string | null;
    agentsRoute: Route;
  };
  chat: {
    agent: Agent;
    chosenModel: string | null;
    localModels: readonly string[];
    chatRoute: Route;
    chatRemoteModel: string | null;
    accountKey: string | null;
    health: Health;
    focusSignal: number;
    workspacePath: string | null;
    conversation: Conversation;
    updateTurns: (change: (turns: unknown[]) => unknown[]) => void;
    startNew: () => void;
    openSaved: (saved: Conversation) => void;
    openAgents: () => void;
    /** The cloud assistant answers this agent's chat. */
    toCloud: boolean;
    /** The cloud route may be offered: the session allows chat and the agent is the chief of staff. */
    cloudCapable: boolean;
    folder: WorkspaceInfo | null;
    /** Connected mailboxes, which the chat reads without a folder; null while unknown. */
    mailboxes: number | null;
    /** Only for the chief of staff while neither signed in nor local-only. */
    onSignIn: (() => void) | null;
    /** The configuration the AI settings last answered. */
    aiConfig: AiConfig | null;
  };
}

export type ViewId = keyof ViewGivenMap;
