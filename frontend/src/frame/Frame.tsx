// The root of the page: the gate between the waiting area, the sign-in page
// and the application, and, inside, the one component that holds what the
// views share: which view is shown, the rail and its counts, the palette,
// the keyboard, the dialogs and the state holders every view reads.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { version } from "../../package.json";
import { agentById, chiefOfStaff, goesToCloud, isChiefOfStaff, rosterOrder } from "../agents/model";
import { useRoster } from "../agents/useRoster";
import { Dayline } from "../backdrop/Dayline";
import { Clock } from "../clock/Clock";
import { useWorkspace } from "../hooks/useWorkspace";
import { IntegrationsDialog } from "../integrations/IntegrationsDialog";
import { agentsSync, approveAgent } from "../ipc/agents";
import { normaliseError } from "../ipc/client";
import type { Route } from "../ipc/commands";
import { noteView } from "../ipc/facts";
import { readStored, writeStored } from "../lib/storage";
import { ownerAddresses } from "../session/rules";
import { SignInPage } from "../session/SignInPage";
import { useIdentityState } from "../session/useIdentity";
import { useSessionState } from "../session/useSession";
import { summarise, type SetupFacts } from "../setup/steps";
import { useReader } from "../setup/useReader";
import { newTask, openTaskCount, openTasksByHolder, type TaskRecord } from "../tasks/record";
import { AccountMenu } from "../views/account/AccountMenu";
import { ReportButton } from "../views/account/ReportDialog";
import { UpdateToast } from "../views/account/UpdateToast";
import { useUpdates } from "../views/account/useUpdates";
import { SettingsDialog } from "../views/settings/SettingsDialog";
import { LiveTaskEditor } from "../views/tasks/TaskEditor";
import { useTaskList } from "../views/tasks/useTaskList";
import { syncNote } from "./agentSync";
import { newArtifact, useArtifacts } from "./artifacts";
import { FrameContext, type FrameApi } from "./context";
import { useConversations } from "./conversations";
import { useCounts } from "./counts";
import type { QuestFocus, ViewGivenMap, ViewId } from "./given";
import { useFrameKeys } from "./keys";
import { useNotices } from "./notices";
import { Palette } from "./Palette";
import { paletteCommands } from "./palette";
import { Rail } from "./Rail";
import { railItems } from "./rail";
import { routeOf } from "./routes";
import { agentsRouteOf, chatRouteOf, localHealth, useRouting } from "./routing";
import { ViewSlot, type ShownView } from "./ViewColumn";
import { lockScrolling, useDragRegions, DRAG_REGION } from "./windowing";
import { useTaskWiring } from "./tasks";
import { useWeather } from "./weather";

interface DialogState {
  open: boolean;
  section: string | null;
}

const CLOSED: DialogState = { open: false, section: null };

function useStored<T>(name: string, fallback: T, valid: (v: unknown) => v is T): [T, (v: T) => void] {
  const [value, setValue] = useState<T>(() => {
    const v = readStored<unknown>(name, fallback);
    return valid(v) ? v : fallback;
  });
  const set = useCallback(
    (v: T) => {
      setValue(v);
      writeStored(name, v);
    },
    [name],
  );
  return [value, set];
}

const isText = (v: unknown): v is string => typeof v === "string";
const isFlag = (v: unknown): v is boolean => typeof v === "boolean";

export function Frame() {
  const session = useSessionState();
  const identity = useIdentityState();
  const outside = useWeather();
  const { models, routing } = useRouting();
  const workspace = useWorkspace();
  const inside = session.inside;
  const reader = useReader(inside);
  // What can answer follows the local model server: when it stops or starts
  // answering, the routes and the model list are read again.
  const readerRunning = reader.status?.running;
  const lastRunning = useRef(readerRunning);
  const { refresh: refreshRoutes } = routing;
  const { refresh: refreshModelNames } = models;
  useEffect(() => {
    const before = lastRunning.current;
    lastRunning.current = readerRunning;
    if (before === undefined || readerRunning === undefined || before === readerRunning) return;
    refreshRoutes();
    refreshModelNames();
  }, [readerRunning, refreshRoutes, refreshModelNames]);
  const health = localHealth(models.health, reader.status);
  const artifacts = useArtifacts();
  const updates = useUpdates();

  const [view, setView] = useState("day");
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [editorDraft, setEditorDraft] = useState<TaskRecord | null>(null);
  const [selectedTask, setSelectedTask] = useState<string | null>(null);
  // The editor's Discard clears only the draft's run, not the listed task's.
  const [draftRunDiscarded, setDraftRunDiscarded] = useState(false);
  const [integrations, setIntegrations] = useState<DialogState>(CLOSED);
  const [settings, setSettings] = useState<DialogState>(CLOSED);
  const [threadToOpen, setThreadToOpen] = useState<string | null>(null);
  const [focusSignal, setFocusSignal] = useState(0);
  const [newAgentSignal, setNewAgentSignal] = useState(0);
  const [questionsChanged, setQuestionsChanged] = useState(0);
  const [questFocus, setQuestFocus] = useState<QuestFocus | null>(null);
  const [sync, setSync] = useState<{ busy: boolean; note: string | null }>({ busy: false, note: null });
  const [activeAgentId, setActiveAgentId] = useStored("activeAgent", "ovel", isText);
  const [setupDismissed, setSetupDismissed] = useStored("setupDismissed", false, isFlag);

  const s = session.session;
  const accountKey = s.signedIn ? s.account?.org.id || null : identity.account;
  const mailAccountKey = identity.mailAccount ?? accountKey;
  const owners = useMemo(() => ownerAddresses(s, identity), [s, identity]);
  const roster = useRoster(accountKey);
  const agents = useMemo(() => rosterOrder(roster.agents), [roster.agents]);
  const activeAgent = agentById(roster.agents, activeAgentId);
  const conversations = useConversations(activeAgent.id);
  const scopes = s.account?.scopes ?? null;
  const taskList = useTaskList(scopes, agents, inside);

  const chat = chatRouteOf(routing.config);
  const agentsRoute = agentsRouteOf(routing.config);
  const canStart = models.health === "up" && models.chosen !== null;
  const wiring = useTaskWiring({
    list: taskList,
    agents,
    inside,
    workspacePath: workspace.workspace?.path ?? null,
    refreshWorkspace: workspace.refresh,
    agentsRoute: agentsRoute.route,
    agentsRemoteModel: agentsRoute.remoteModel,
    localModel: models.chosen,
  });

  const show = useCallback((next: string) => setView(next), []);
  const openSettings = useCallback(
    (section: string | null = null) => setSettings({ open: true, section }),
    [],
  );
  const openIntegrations = useCallback(
    (section: string | null = null) => setIntegrations({ open: true, section }),
    [],
  );

  const counts = useCounts({
    mailAccountKey,
    accountKey,
    inside,
    view,
    questionsChanged,
    integrationsOpen: integrations.open,
  });

  const facts: SetupFacts = {
    folder: workspace.settled ? workspace.workspace !== null : null,
    routes: routing.routes,
    mailboxes: counts.mailboxes,
    reader: reader.status,
  };
  const setup = summarise(facts);

  // The set-up page opens by itself once per run, and only from the day.
  const setupTried = useRef(false);
  useEffect(() => {
    if (setupTried.current || !inside) return;
    if (!setup.allKnown || setup.open === 0 || setupDismissed) return;
    setupTried.current = true;
    if (view === "day") setView("setup");
  }, [inside, setup.allKnown, setup.open, setupDismissed, view]);

  useEffect(() => {
    if (inside) noteView(view);
  }, [inside, view]);

  useNotices(
    (t) => {
      if (t.kind === "settings") {
        openSettings(t.section);
        return;
      }
      setSettings(CLOSED);
      if (t.kind === "thread") setThreadToOpen(t.thread);
      show("mail");
    },
    (id) => {
      setQuestFocus((f) => ({ id, n: (f?.n ?? 0) + 1 }));
      show("quests");
    },
  );

  const insideRef = useRef(inside);
  insideRef.current = inside;
  useFrameKeys(() => {
    if (insideRef.current) setPaletteOpen((o) => !o);
  });
  useDragRegions();

  const locked = useRef(false);
  useEffect(() => {
    if (!inside || locked.current) return;
    locked.current = true;
    return lockScrolling();
  }, [inside]);

  // ---- Agents -------------------------------------------------------------------

  const openChat = useCallback(
    (agentId: string) => {
      setActiveAgentId(agentId);
      show("chat");
      setFocusSignal((n) => n + 1);
    },
    [setActiveAgentId, show],
  );
  const removeAgent = useCallback(
    async (id: string) => {
      await roster.archive(id);
      conversations.drop(id);
      if (activeAgent.id === id) setActiveAgentId(chiefOfStaff(roster.agents.filter((a) => a.id !== id)).id);
    },
    [roster, conversations, activeAgent.id, setActiveAgentId],
  );
  const approve = useCallback(
    async (id: string) => {
      await approveAgent(id);
      await roster.reload();
    },
    [roster],
  );
  const org = s.signedIn ? s.account?.org.id || null : null;
  const syncAgents = useCallback(async () => {
    if (!org) return;
    setSync({ busy: true, note: null });
    try {
      const result = await agentsSync(org);
      setSync({ busy: false, note: syncNote(result) });
      void roster.reload();
    } catch (e) {
      setSync({ busy: false, note: normaliseError(e).message });
    }
  }, [org, roster]);

  const runOn = useCallback((route: Route, model: string | null) => routing.setAll(route, model), [routing]);

  // ---- The palette ----------------------------------------------------------------

  const rail = railItems({
    openSteps: setup.open,
    setupDismissed,
    openTasks: openTaskCount(taskList.tasks),
    suggested: counts.suggested,
    artifacts: artifacts.list.length,
    agents: roster.agents.length,
    questions: counts.questions,
  });
  const route = routeOf(view, selectedTask !== null && taskList.tasks.some((t) => t.id === selectedTask));
  const commands = paletteCommands({
    rail,
    view,
    dismissedSteps: setupDismissed ? setup.open : 0,
    localOnly: s.localOnly,
    agents,
    chatAgentId: route === "chat" ? activeAgent.id : null,
    localModels: models.names,
    chosenModel: models.chosen,
    show,
    newTask: () => openEditor(newTask()),
    newArtifact: (kind) => {
      artifacts.create(newArtifact(kind));
      show("artifacts");
    },
    newAgent: () => {
      show("agents");
      setNewAgentSignal((n) => n + 1);
    },
    chatWith: openChat,
    chooseModel: models.choose,
  });

  // ---- Tasks ------------------------------------------------------------------------

  const openEditor = (task: TaskRecord | null) => {
    setDraftRunDiscarded(false);
    setEditorDraft(task);
  };
  const expandTask = (taskId: string) => {
    setSelectedTask(taskId);
    show("task");
  };
  const listedDraft = editorDraft ? taskList.tasks.find((t) => t.id === editorDraft.id) : undefined;
  const draft: TaskRecord | null =
    editorDraft && listedDraft
      ? {
          ...editorDraft,
          run: draftRunDiscarded ? null : listedDraft.run,
          state: listedDraft.state,
          doneAt: listedDraft.doneAt,
        }
      : editorDraft;
  const closeEditor = () => setEditorDraft(null);
  const draftAgent = (d: TaskRecord) => (listedDraft && listedDraft.run ? wiring.holderOf(d) : null);

  // ---- What the shown view is given -------------------------------------------------

  const feed = { scopes, localOnly: s.localOnly, onSignIn: () => void session.signIn() };
  const workspacePath = workspace.workspace?.path ?? null;
  const conversation = conversations.of(activeAgent.id);

  function given<K extends ViewId>(r: K): ViewGivenMap[K] | null {
    const all: { [V in ViewId]: () => ViewGivenMap[V] | null } = {
      day: () => ({ ...feed, mailAccountKey, ownerAddresses: owners, show }),
      mail: () => ({ ...feed, ownerAddresses: owners, threadToOpen, clearThread: () => setThreadToOpen(null) }),
      calendar: () => feed,
      contacts: () => feed,
      tasks: () => ({
        ...feed,
        model: taskList,
        agents,
        onOpen: openEditor,
        onExpand: expandTask,
        live: wiring.runner,
        onRun: wiring.start,
        onStop: (taskId: string) => wiring.runner.stop(taskId),
        canStart,
      }),
      task: () => {
        const task = taskList.tasks.find((t) => t.id === selectedTask);
        if (!task) return null;
        const agent = wiring.holderOf(task);
        const withRun = agent && task.run ? agent : null;
        return {
          task,
          agents,
          live: wiring.runner,
          canStart,
          onBack: () => {
            setSelectedTask(null);
            show("tasks");
          },
          onEdit: () => openEditor(task),
          onDelegate: (agentId: string) => {
            taskList.delegate(task.id, agentId);
            wiring.start({ ...task, assignee: { kind: "agent", agentId } });
          },
          onState: (state) => taskList.setState(task.id, state),
          onRun: () => wiring.start(task),
          onStop: () => wiring.runner.stop(task.id),
          onAsk: (q: string) => withRun && wiring.runner.ask(task, withRun, q),
          onAnswer: (text: string) => withRun && wiring.runner.answer(task, withRun, text),
          onDiscardRun: () => taskList.discardRun(task.id),
          onOriginUndone: () => taskList.feed.reload(),
          folder: workspace.workspace,
        };
      },
      quests: () => ({ accountKey, workspacePath, focus: questFocus }),
      artifacts: () => ({
        artifacts: artifacts.list,
        selectedId: artifacts.openId,
        onSelect: artifacts.select,
        onCreate: artifacts.create,
        onRename: artifacts.rename,
        onMove: artifacts.move,
        onDelete: artifacts.remove,
        agents,
        model: models.chosen,
        canAsk: canStart,
        workspacePath,
      }),
      suggested: () => ({
        mailAccountKey,
        signedIn: s.signedIn,
        localOnly: s.localOnly,
        ownerAddresses: owners,
        onPromoted: () => taskList.feed.reload(),
        openSettings: () => openSettings("filing"),
      }),
      memory: () => ({ openData: () => openSettings("data") }),
      gaps: () => ({ onChanged: () => setQuestionsChanged((n) => n + 1) }),
      setup: () => ({
        accountEmail: s.account?.user.email || null,
        localOnly: s.localOnly,
        facts,
        workspace: workspace.workspace,
        folderBusy: workspace.busy,
        attachFolder: () => void workspace.attach(),
        chatRoute: chat.route,
        chooseRoute: (r: Route) => void routing.setAll(r, null).catch(() => {}),
        connectMailbox: () => openIntegrations("mail"),
        setUpReader: () => void reader.setUp(),
        dismiss: () => {
          setSetupDismissed(true);
          show("day");
        },
      }),
      agents: () => ({
        agents: roster.agents,
        localModels: models.names,
        chosenModel: models.chosen,
        save: roster.save,
        remove: removeAgent,
        openChat,
        openTasks: openTasksByHolder(taskList.tasks),
        newAgentSignal,
        approve,
        sync: org ? syncAgents : null,
        syncBusy: sync.busy,
        syncNote: sync.note,
        agentsRoute: agentsRoute.route,
      }),
      chat: () =>
        conversation
          ? {
              agent: activeAgent,
              chosenModel: models.chosen,
              localModels: models.names,
              chatRoute: chat.route,
              chatRemoteModel: chat.remoteModel,
              accountKey,
              health,
              focusSignal,
              workspacePath,
              conversation,
              updateTurns: (change) => conversations.update(activeAgent.id, change),
              startNew: () => conversations.startNew(activeAgent.id),
              openSaved: (saved) => conversations.open(activeAgent.id, saved),
              openAgents: () => show("agents"),
              toCloud: goesToCloud(activeAgent, session.canChatCloud, chat.route),
              cloudCapable: session.canChatCloud && isChiefOfStaff(activeAgent),
              folder: workspace.workspace,
              mailboxes: counts.mailboxes,
              onSignIn:
                isChiefOfStaff(activeAgent) && !s.signedIn && !s.localOnly ? () => void session.signIn() : null,
              aiConfig: routing.config,
            }
          : null,
    };
    return all[r]() as ViewGivenMap[K] | null;
  }

  // A new visit to a view starts its error boundary afresh.
  const [visit, setVisit] = useState(0);
  const showFromRail = (id: string) => {
    setSelectedTask(null);
    setVisit((n) => n + 1);
    show(id);
  };
  const shownGiven = given(route);
  const shown: ShownView | null = shownGiven ? ({ route, given: shownGiven } as ShownView) : null;

  const api: FrameApi = {
    view,
    show,
    session,
    identity,
    roster,
    agents,
    activeAgent,
    setActiveAgent: setActiveAgentId,
    workspace,
    reader,
    models,
    routing,
    accountKey,
    mailAccountKey,
    ownerAddresses: owners,
    chatRoute: chat.route,
    chatRemoteModel: chat.remoteModel,
    agentsRoute: agentsRoute.route,
    agentsRemoteModel: agentsRoute.remoteModel,
    canStart,
    weather: outside.weather,
    place: outside.place,
    openSettings,
    openIntegrations,
  };

  let body;
  if (session.checking) {
    body = <div className="signin-wait" {...DRAG_REGION} />;
  } else if (!inside) {
    body = (
      <>
        <SignInPage state={session} />
        <ReportButton />
      </>
    );
  } else {
    body = (
      <FrameContext.Provider value={api}>
        <div className="app" {...DRAG_REGION}>
          <Rail
            items={rail}
            view={view}
            onSelect={showFromRail}
            onNewTask={s.localOnly ? null : () => openEditor(newTask())}
            integrationsOpen={integrations.open}
            settingsOpen={settings.open}
            openIntegrations={() => openIntegrations()}
            openSettings={() => openSettings()}
            account={
              <AccountMenu
                session={session}
                identity={identity}
                workspace={workspace}
                localModels={models.names}
                chosenModel={models.chosen}
                chooseModel={models.choose}
                refreshModels={models.refresh}
                health={health}
                chatRoute={chat.route}
                chatRemoteModel={chat.remoteModel}
                runOn={runOn}
                openAiSettings={() => openIntegrations("ai")}
                routes={routing.routes}
                place={outside.place}
                weather={outside.weather}
                updates={updates}
                mailboxes={counts.mailboxes}
              />
            }
            error={session.error}
          />
          <div className="colscroll" data-view={view}>
            {shown && <ViewSlot shown={shown} visit={visit} />}
          </div>
          <Clock weather={outside.weather} place={outside.place} />
        </div>
        <Palette open={paletteOpen} onClose={() => setPaletteOpen(false)} commands={commands} />
        <LiveTaskEditor
          draft={draft}
          onDraft={(d) => {
            if (listedDraft && d.run === null && draft?.run) setDraftRunDiscarded(true);
            setEditorDraft(d);
          }}
          agents={agents}
          editing={!!listedDraft}
          source={wiring.runner}
          canStart={canStart}
          onSave={(d) => {
            if (!d.title.trim()) return;
            taskList.save(d);
            closeEditor();
          }}
          onClose={closeEditor}
          onDelete={(d) => {
            taskList.setState(d.id, "dismissed");
            closeEditor();
          }}
          onExpand={(taskId) => {
            expandTask(taskId);
            closeEditor();
          }}
          onRun={(d) => {
            const title = d.title.trim();
            if (!title) return;
            const ready = { ...d, title };
            taskList.save(ready);
            setEditorDraft(ready);
            wiring.start(ready);
          }}
          onStop={(taskId) => wiring.runner.stop(taskId)}
          onAsk={(d, q) => {
            const agent = draftAgent(d);
            if (agent && listedDraft) wiring.runner.ask(listedDraft, agent, q);
          }}
          onAnswer={(d, text) => {
            const agent = draftAgent(d);
            if (agent && listedDraft) wiring.runner.answer(listedDraft, agent, text);
          }}
        />
        <IntegrationsDialog
          open={integrations.open}
          section={integrations.section}
          onClose={() => setIntegrations(CLOSED)}
          onConfig={routing.keep}
          localOnly={s.localOnly}
        />
        <SettingsDialog
          open={settings.open}
          section={settings.section}
          onClose={() => setSettings(CLOSED)}
          version={version}
          localOnly={s.localOnly}
          accountKey={accountKey}
          mailAccountKey={mailAccountKey}
          signedIn={s.signedIn}
          updates={updates}
        />
        <UpdateToast updates={updates} />
        <ReportButton />
      </FrameContext.Provider>
    );
  }

  return (
    <Dayline weather={outside.weather} mood="violet">
      {body}
    </Dayline>
  );
}
