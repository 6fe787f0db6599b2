// The chat page: one conversation with the active agent on one of four
// routes, streamed as it arrives, with Stop, steering of a local run, the
// delegation approval box, local answers from the index for the chief of
// staff, and every conversation saved on this machine. Stream events are
// queued and folded into the transcript at most once per animation frame.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type RefObject } from "react";
import { Initials } from "../../agents/Initials";
import { claudeModelLabel, isChiefOfStaff, openaiModelLabel, orDefault, pick, routeModelLabel } from "../../agents/model";
import { Collapsible } from "../../components/Collapsible";
import { warmMarkdown } from "../../components/Markdown";
import { SourceMessage } from "../../components/SourceMessage";
import {
  cancelRun,
  chat,
  chatLocalAnswer,
  cloudChat,
  resolveApproval,
  steerRun,
  type ChatThread,
  type LocalAnswer,
  type StreamEvent,
} from "../../ipc/chat";
import { normaliseError } from "../../ipc/client";
import type { Route } from "../../ipc/commands";
import { openExternal } from "../../ipc/external";
import type { ViewGivenMap } from "../../frame/given";
import { folderName } from "../../hooks/useWorkspace";
import { whenIdle } from "../../lib/idle";
import { ConversationList } from "./ConversationList";
import { DestinationMenu, ModelPicker, routeChoices } from "./Menus";
import { TurnView, type TurnActions } from "./TurnView";
import { foldCloudEvent, foldEvent, modelMessages, newRunId, onLast, type Turn } from "./turns";
import { useConversationStore } from "./useConversationStore";
import "./chat.css";

type Props = ViewGivenMap["chat"];

interface Approval {
  runId: string;
  callId: string;
  tool: string;
  prompt: string;
}

const LOCAL_ANSWER_WAIT = 1500;
const STOP_AFTER = 600;
const STICK_WITHIN = 80;

const ignore = (p: Promise<unknown>) => void p.catch(() => {});

function destinationLabel(route: Route, model: string | null): string {
  if (route === "ovel") return "Ovel";
  if (route === "claude") return model ? claudeModelLabel(model) : "Claude";
  if (route === "openai") return model ? openaiModelLabel(model) : "OpenAI";
  return model || "local";
}

function cloudErrorText(err: unknown): string {
  if (typeof err === "string" && err) return err;
  const m = (err as { message?: unknown } | null)?.message;
  return typeof m === "string" && m ? m : "Ovel could not answer.";
}

/**
 * The turn being answered while it streams: the fold sets it at most once
 * a frame and only the transcript, which listens, draws it.
 */
class LiveTurn {
  current: Turn | null = null;
  private readonly listeners = new Set<(t: Turn | null) => void>();
  set(t: Turn | null) {
    this.current = t;
    for (const f of this.listeners) f(t);
  }
  listen(f: (t: Turn | null) => void): () => void {
    this.listeners.add(f);
    return () => this.listeners.delete(f);
  }
}

interface ChatLogProps {
  turns: Turn[];
  live: LiveTurn;
  busy: boolean;
  actions: TurnActions;
  logRef: RefObject<HTMLDivElement | null>;
}

/** The transcript's turns, the last one as it streams. */
const ChatLog = memo(function ChatLog({ turns, live, busy, actions, logRef }: ChatLogProps) {
  const [turn, setTurn] = useState(live.current);
  useEffect(() => {
    const stop = live.listen(setTurn);
    setTurn(live.current);
    return stop;
  }, [live]);
  const shown = turn ? onLast(turns, () => turn) : turns;
  return (
    <div className="chat-log" ref={logRef}>
      {shown.map((t, i) => (
        <TurnView key={i} turn={t} index={i} streaming={busy && i === shown.length - 1 && t.role === "assistant"} actions={actions} />
      ))}
    </div>
  );
});

export default function ChatView(p: Props) {
  const { agent, conversation } = p;
  const turns = conversation.turns as Turn[];
  const store = useConversationStore(p.accountKey, agent.id);

  const [text, setText] = useState("");
  const [busy, setBusyState] = useState(false);
  const [routeOverride, setRouteOverride] = useState<Route | null>(null);
  const [modelOverride, setModelOverride] = useState<string | null>(null);
  const [approval, setApprovalState] = useState<Approval | null>(null);
  const [source, setSource] = useState<{ id: string; label: string } | null>(null);

  const busyRef = useRef(false);
  const run = useRef<{ id: string; route: Route } | null>(null);
  const stopped = useRef(false);
  const sentAt = useRef(0);
  const askingLocal = useRef(false);
  const cloudThread = useRef<string | null>(null);
  const cloudSeq = useRef(0);
  const stick = useRef(true);
  const approvalRef = useRef<Approval | null>(null);
  const turnsRef = useRef(turns);
  turnsRef.current = turns;
  const composer = useRef<HTMLTextAreaElement>(null);
  const transcript = useRef<HTMLDivElement>(null);

  const setBusy = (b: boolean) => {
    busyRef.current = b;
    setBusyState(b);
  };
  const setApproval = (a: Approval | null) => {
    approvalRef.current = a;
    setApprovalState(a);
  };
  // Always the frame's latest, and one function for the life of the view, so
  // that the stream's flush on leaving runs only when the view goes.
  const updateTurns = useRef(p.updateTurns);
  updateTurns.current = p.updateTurns;
  const toWindow = useCallback((f: (t: Turn[]) => Turn[], to = updateTurns.current) => to((t) => f(t as Turn[])), []);
  const focus = () => composer.current?.focus();

  // ---- Route and model of this conversation ----
  const route: Route = routeOverride ?? (p.toCloud ? "ovel" : orDefault<Route>(agent.registry?.route, p.chatRoute));
  const model = pick(route, modelOverride, agent.model, route === "local" ? p.chosenModel : p.chatRemoteModel);
  const origin = modelOverride && model === modelOverride ? "override" : agent.model && model === agent.model ? "agent" : "app";
  const destination = destinationLabel(route, model);
  const down = route === "local" && (p.health === "down" || p.health === "absent");
  const absent = down && p.health === "absent";
  const chief = isChiefOfStaff(agent);

  useEffect(() => {
    setRouteOverride(null);
    setModelOverride(null);
    cloudThread.current = null;
    stick.current = true;
    // A conversation opens at its end; the welcome of an empty one at its start.
    const el = transcript.current;
    if (el) el.scrollTop = turnsRef.current.length ? el.scrollHeight : 0;
  }, [agent.id]);

  // The page's own look for the sky behind it (see chat.css).
  useLayoutEffect(() => {
    const root = document.documentElement;
    root.classList.add("chat-open");
    return () => root.classList.remove("chat-open");
  }, []);

  // The parser is made ready while the founder types, not when the first
  // words of an answer arrive.
  useEffect(() => whenIdle(warmMarkdown, 1000, 100), []);

  useEffect(() => {
    if (!p.focusSignal) return;
    focus();
    const t = setTimeout(focus, 320);
    return () => clearTimeout(t);
  }, [p.focusSignal]);

  // ---- Folding, at most once a frame ----
  // While a turn streams, its folded state is the transcript's own (`live`),
  // so a frame redraws the transcript alone and neither the window nor the
  // rest of this view; the frame's conversation gets the turn when it ends,
  // is stopped or the view goes, and what still streams after the view went
  // goes straight to it.
  const pending = useRef<((t: Turn) => Turn)[]>([]);
  const mounted = useRef(true);
  const frame = useRef<number | null>(null);
  const [live] = useState(() => new LiveTurn());
  // Hands the live turn to the window's conversation. When a stream ends
  // this waits for the frame after the one that draws its end, since the
  // window redrawing for it and the save that follows would otherwise land
  // in that frame too; any other change of the turns hands it over first.
  const handing = useRef(0);
  const settle = useCallback(
    (to = updateTurns.current) => {
      handing.current++;
      const t = live.current;
      if (!t) return;
      live.set(null);
      toWindow((ts) => onLast(ts, () => t), to);
    },
    [live, toWindow],
  );
  const setTurns = useCallback(
    (f: (t: Turn[]) => Turn[]) => {
      settle();
      toWindow(f);
    },
    [settle, toWindow],
  );
  const fold = useCallback(() => {
    if (frame.current !== null) {
      cancelAnimationFrame(frame.current);
      frame.current = null;
    }
    const fs = pending.current;
    if (fs.length === 0) return;
    pending.current = [];
    if (!mounted.current) {
      setTurns((ts) => onLast(ts, (t) => fs.reduce((x, f) => f(x), t)));
      return;
    }
    // The turn being answered is seeded when it begins, since its first
    // events can come before the window has drawn it; without one, the
    // window's own conversation takes them in order.
    const base = live.current;
    if (!base) {
      setTurns((ts) => onLast(ts, (t) => fs.reduce((x, f) => f(x), t)));
      return;
    }
    live.set(fs.reduce((x, f) => f(x), base));
  }, [live, setTurns]);
  const flush = useCallback(() => {
    fold();
    settle();
  }, [fold, settle]);
  /** The stream's end: drawn now, handed to the window after the next frame. */
  const finish = () => {
    fold();
    const mine = ++handing.current;
    const to = updateTurns.current;
    const hand = () => {
      if (handing.current === mine) settle(to);
    };
    // The next animation frame is the one that draws the end, the one after
    // it the next frame; the page is idle once that one is drawn.
    requestAnimationFrame(() => requestAnimationFrame(() => whenIdle(hand, 250)));
    // A hidden window draws no frames, and would keep the answer unsaved
    // until it is shown again (or lose it when the program quits first).
    setTimeout(hand, 1000);
  };
  const queue = (f: (t: Turn) => Turn) => {
    pending.current.push(f);
    if (frame.current === null)
      frame.current = requestAnimationFrame(() => {
        frame.current = null;
        fold();
      });
  };
  useEffect(() => {
    mounted.current = true;
    return () => {
      flush();
      mounted.current = false;
    };
  }, [flush]);

  const endTurn = () => {
    run.current = null;
    setApproval(null);
    setBusy(false);
    focus();
  };

  // ---- Saving: never while a turn streams ----
  // A save waits for the page to be idle (writing out a long conversation
  // takes a frame's worth of time), and is made at once if the turns change
  // again or the view goes before then.
  const saveRef = useRef(store.save);
  saveRef.current = store.save;
  useEffect(() => {
    if (busy || turns.length === 0 || live.current) return;
    let saved = false;
    const save = () => {
      if (saved) return;
      saved = true;
      ignore(saveRef.current(conversation.id, turns, conversation.startedAt));
    };
    const cancel = whenIdle(save, 500);
    return () => {
      cancel();
      save();
    };
  }, [turns, conversation.id, conversation.startedAt, busy, live]);

  // ---- Scrolling ----
  // The view follows the end while the founder is there. It moves when the
  // transcript's content has changed size, which the browser reports once it
  // has laid the frame out, so that keeping to the end never forces a layout
  // of its own; the scroll that this causes is not the founder's and leaves
  // `stick` as it is.
  const log = useRef<HTMLDivElement>(null);
  const pinnedAt = useRef(-1);
  const toEnd = useCallback(() => {
    const el = transcript.current;
    if (!el || !stick.current) return;
    el.scrollTop = el.scrollHeight;
    pinnedAt.current = el.scrollTop;
  }, []);
  const hasLog = turns.length > 0;
  useLayoutEffect(() => {
    const el = transcript.current;
    if (!hasLog && el) el.scrollTop = 0;
  }, [hasLog]);
  useEffect(() => {
    const el = log.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const watch = new ResizeObserver(toEnd);
    watch.observe(el);
    return () => watch.disconnect();
  }, [hasLog, toEnd]);
  const onScroll = () => {
    const el = transcript.current;
    if (!el) return;
    if (el.scrollTop === pinnedAt.current) return;
    pinnedAt.current = -1;
    stick.current = el.scrollHeight - el.scrollTop - el.clientHeight <= STICK_WITHIN;
  };

  const begin = (question: string, answerModel: string | undefined) => {
    stopped.current = false;
    stick.current = true;
    setText("");
    sentAt.current = Date.now();
    setBusy(true);
    const answer: Turn = { role: "assistant", text: "", model: answerModel, startedAt: sentAt.current };
    setTurns((ts) => [...ts, { role: "user", text: question }, answer]);
    live.current = answer;
  };

  async function localAnswer(question: string): Promise<boolean> {
    askingLocal.current = true;
    const t0 = Date.now();
    let answer: LocalAnswer | null = null;
    try {
      answer = await Promise.race([
        chatLocalAnswer(question).catch(() => null),
        new Promise<null>((r) => setTimeout(() => r(null), LOCAL_ANSWER_WAIT)),
      ]);
    } finally {
      askingLocal.current = false;
    }
    if (!answer || typeof answer !== "object" || typeof answer.text !== "string") return false;
    const ms = Date.now() - t0;
    const a = answer;
    setTurns((ts) => [
      ...ts,
      { role: "user", text: question },
      {
        role: "assistant",
        text: a.text,
        model: "index",
        ms,
        tools: [{ name: `index.${a.kind}`, summary: a.summary ?? "", ok: true, sources: Array.isArray(a.sources) ? a.sources : [] }],
      },
    ]);
    setText("");
    return true;
  }

  async function sendCloud(question: string) {
    begin(question, "ovel");
    const seq = ++cloudSeq.current;
    const at = sentAt.current;
    const onEvent = (e: { event: string; data?: unknown }) => {
      if (stopped.current || seq !== cloudSeq.current || !busyRef.current) return;
      if (e.event === "thread") {
        const id = (e.data as { id?: unknown } | undefined)?.id;
        if (typeof id === "string") cloudThread.current = id;
        return;
      }
      queue((t) => foldCloudEvent(t, e, at, Date.now()));
      if (e.event === "done" || e.event === "error") {
        finish();
        setBusy(false);
        focus();
      }
    };
    try {
      await cloudChat(question, cloudThread.current, onEvent);
    } catch (err) {
      if (stopped.current || seq !== cloudSeq.current) return;
      flush();
      setTurns((ts) => onLast(ts, (t) => ({ ...t, text: cloudErrorText(err), error: true })));
      setBusy(false);
    }
  }

  async function send(raw: string, skipLocal = false) {
    const question = raw.trim();
    if (!question || busyRef.current) return;
    if (!skipLocal && chief) {
      if (askingLocal.current) return;
      if (await localAnswer(question)) return;
      if (busyRef.current) return;
    }
    if (route === "ovel") return sendCloud(question);
    if (route === "local" && !model) return;

    const messages = modelMessages(agent.prompt, turnsRef.current, question);
    const runId = newRunId();
    run.current = { id: runId, route };
    begin(question, model ?? (route === "claude" ? "claude" : undefined));
    const at = sentAt.current;
    const onEvent = (e: StreamEvent) => {
      if (stopped.current || run.current?.id !== runId) return;
      if (e.event === "approvalRequired") {
        const d = e.data as { callId?: unknown; tool?: unknown; prompt?: unknown };
        setApproval({ runId, callId: String(d?.callId ?? ""), tool: String(d?.tool ?? ""), prompt: String(d?.prompt ?? "") });
        return;
      }
      if (e.event === "toolStart") return;
      queue((t) => foldEvent(t, e, at, Date.now()));
      if (e.event === "done" || e.event === "error") {
        finish();
        endTurn();
      }
    };
    try {
      await chat(
        {
          model: route === "local" ? (model ?? "") : (p.chosenModel ?? ""),
          route,
          messages,
          workspace: p.workspacePath,
          claudeModel: route === "claude" ? model : null,
          providerModel: route === "claude" || route === "openai" ? model : null,
          agent: agent.registry ? agent.id : null,
          runId,
          surface: "interactive",
        },
        onEvent,
      );
    } catch (err) {
      if (run.current?.id === runId) run.current = null;
      if (stopped.current) return;
      flush();
      setTurns((ts) => onLast(ts, (t) => ({ ...t, text: normaliseError(err).message, error: true })));
      setBusy(false);
    }
  }

  const stop = () => {
    if (Date.now() - sentAt.current < STOP_AFTER) return;
    flush();
    stopped.current = true;
    if (run.current) ignore(cancelRun(run.current.id));
    const a = approvalRef.current;
    if (a) ignore(resolveApproval(a.runId, a.callId, false));
    run.current = null;
    setApproval(null);
    setBusy(false);
    setTurns((ts) => onLast(ts, (t) => (t.role === "assistant" ? { ...t, stopped: true } : t)));
    focus();
  };

  const answer = (approved: boolean) => {
    const a = approvalRef.current;
    if (!a) return;
    ignore(resolveApproval(a.runId, a.callId, approved));
    setApproval(null);
  };

  const onKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key !== "Enter" || e.shiftKey || e.nativeEvent.isComposing) return;
    e.preventDefault();
    if (!busyRef.current) {
      void send(text);
      return;
    }
    const steer = text.trim();
    const r = run.current;
    if (!steer || !r || r.route !== "local") return;
    ignore(steerRun(r.id, steer));
    setText("");
    queue((t) => ({ ...t, flow: [...(t.flow ?? []), { kind: "steer", text: steer }] }));
  };

  const grow = (el: HTMLTextAreaElement) => {
    el.style.height = "auto";
    el.style.height = `${Math.min(el.scrollHeight, 176)}px`;
  };
  useLayoutEffect(() => {
    if (composer.current) grow(composer.current);
  }, [text]);

  // ---- Conversations ----
  const openThread = async (t: ChatThread) => {
    if (t.id === conversation.id) return;
    let loaded: Turn[];
    try {
      loaded = await store.open(t.id);
    } catch {
      return;
    }
    cloudThread.current = null;
    settle();
    p.openSaved({ id: t.id, startedAt: t.createdAt || new Date().toISOString(), turns: loaded });
  };
  const forgetThread = async (id: string) => {
    await store.forget(id);
    if (id === conversation.id) {
      settle();
      p.startNew();
    }
  };
  const startNew = () => {
    cloudThread.current = null;
    settle();
    p.startNew();
  };

  const actions: TurnActions = useMemo(
    () => ({
      openWeb: (url) => ignore(openExternal(url)),
      openMessage: (id, label) => setSource({ id, label }),
      askModel: async (index) => {
        const q = [...turnsRef.current.slice(0, index)].reverse().find((t) => t.role === "user");
        if (q) await send(q.text, true);
      },
      destination,
      busy,
    }),
    // send reads the latest state through refs and this render's route and model.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [destination, busy, route, model, agent],
  );

  const noModel = route !== "ovel" && !model;
  const pickerShown = routeModelLabel(route, model);
  const openers =
    route === "ovel"
      ? ["What happened overnight?", "Who am I meeting today, and what do I need to know?", "What am I forgetting?"]
      : ["What can you actually do offline?", "Draft a polite chase for an overdue invoice", "Summarise this in two sentences:"];
  const folder = p.folder;
  // Without a folder the chat still reads a connected mailbox's mail from the
  // index; only documents are then out of its sight.
  const unseen = (p.mailboxes ?? 0) > 0 ? "documents" : "mail, calendar or documents";

  return (
    <div className="col chat-col">
      <div className="chat-shell">
        {p.accountKey && (
          <ConversationList threads={store.threads} currentId={conversation.id} onNew={startNew} onOpen={(t) => void openThread(t)} onForget={forgetThread} />
        )}
        <section className="chat">
          <header className="chat-who">
            <Initials name={agent.name} size="md" />
            <button type="button" className="chat-agent" onClick={p.openAgents}>
              <span className="chat-agent-name">{agent.name}</span>
              <span className="chat-agent-role">{agent.role}</span>
            </button>
            {route === "ovel" ? (
              <span className="chat-signed">your Ovel · signed in</span>
            ) : (
              <div className="chat-modelline">
                <ModelPicker shown={pickerShown} options={routeChoices(route, p.localModels, model)} current={model} onPick={setModelOverride} />
                <span className="chat-origin">
                  {origin === "override" ? (
                    <>
                      just this chat ·{" "}
                      <button type="button" className="linkish" onClick={() => setModelOverride(null)}>
                        reset
                      </button>
                    </>
                  ) : origin === "agent" ? (
                    `${agent.name}'s own`
                  ) : (
                    "app default"
                  )}
                </span>
              </div>
            )}
          </header>

          <div className="chat-pane">
            <div className="chat-transcript" ref={transcript} onScroll={onScroll}>
              {turns.length === 0 ? (
                <div className="chat-empty">
                  {down ? (
                    <>
                      <h2>{absent ? "Ollama isn't installed on this computer." : "Ollama isn't answering."}</h2>
                      <p>
                        {absent
                          ? "Set up can install it, or choose another model for this chat. Every reply is generated on this machine, so without Ollama there is nothing to generate them."
                          : "Start it with ollama serve, then reopen this window. Every reply is generated on this machine, so without Ollama there is nothing to generate them."}
                      </p>
                    </>
                  ) : (
                    <>
                      {route === "ovel" ? (
                        <>
                          <h2>{agent.name} is yours, and knows you.</h2>
                          <p>
                            This one reaches the real Ovel, with your narrative, mail, calendar and vault. It leaves this machine and shows in your cockpit. Nothing is sent without you.
                          </p>
                        </>
                      ) : (
                        <>
                          <h2>Nothing asked of {agent.name} yet.</h2>
                          <p>
                            {route === "claude"
                              ? `Whatever you type goes to Claude (${claudeModelLabel(model)}), through your subscription or your Anthropic key as set in Integrations › AI. The conversation is kept here, on this device, until you forget it.`
                              : route === "openai"
                                ? `Whatever you type goes to OpenAI (${openaiModelLabel(model)}), through Codex on your ChatGPT subscription or your OpenAI key as set in Integrations › AI. The conversation is kept here, on this device, until you forget it.`
                                : `Whatever you type goes to ${model || "a local model"} on this machine and nowhere else. It is kept here, on this device, until you forget it.`}
                          </p>
                        </>
                      )}
                      {chief && (
                        <p className="chat-empty-line">
                          Simple questions about your mail index — an unread count, who hasn't replied — are answered on this device without a model; hand any of them to {destination} with one
                          press.
                        </p>
                      )}
                      {route !== "ovel" && !p.workspacePath && (
                        <p className="chat-empty-line">
                          No folder attached, so {agent.name} cannot see your {unseen} — it will say so rather than guess. Attach one from Set up, or from the account menu.
                        </p>
                      )}
                      {route !== "ovel" && p.onSignIn && (
                        <p className="chat-empty-line">
                          This is {agent.name} running locally, with no memory of you.{" "}
                          <button type="button" className="linkish" onClick={p.onSignIn}>
                            Sign in to Ovel
                          </button>{" "}
                          to talk to the one that has your mail, calendar and vault.
                        </p>
                      )}
                      <div className="chat-openers">
                        {openers.map((o) => (
                          <button key={o} type="button" className="chat-opener" disabled={noModel} onClick={() => void send(o)}>
                            {o}
                          </button>
                        ))}
                      </div>
                    </>
                  )}
                </div>
              ) : (
                <ChatLog turns={turns} live={live} busy={busy} actions={actions} logRef={log} />
              )}
            </div>
          </div>

          {approval && (
            <div className="chat-approval" role="group" aria-label="approve delegation">
              <p>{approval.prompt}</p>
              <div className="chat-approval-actions">
                <button type="button" className="go" onClick={() => answer(true)}>
                  Delegate
                </button>
                <button type="button" className="ghost" onClick={() => answer(false)}>
                  Not now
                </button>
              </div>
            </div>
          )}

          <div className="composer">
            <textarea
              ref={composer}
              value={text}
              rows={1}
              disabled={down}
              placeholder={absent ? "Ollama isn't installed" : down ? "Ollama isn't running" : `Ask ${agent.name}…`}
              onChange={(e) => setText(e.target.value)}
              onKeyDown={onKey}
            />
            <div className="composer-foot">
              {!down && (
                <DestinationMenu
                  shown={destination}
                  agentName={agent.name}
                  cloudCapable={p.cloudCapable}
                  localModels={p.localModels}
                  localCurrent={route === "local" ? model : p.chosenModel}
                  route={route}
                  model={model}
                  overridden={routeOverride !== null}
                  onCloud={() => {
                    setRouteOverride("ovel");
                    setModelOverride(null);
                  }}
                  onPick={(r, m) => {
                    setRouteOverride(r);
                    setModelOverride(m);
                  }}
                  onReset={() => {
                    setRouteOverride(null);
                    setModelOverride(null);
                  }}
                />
              )}
              <span className="composer-hint">Enter to send · Shift+Enter for newline</span>
              <span className="composer-actions">
                {turns.length > 0 && !busy && (
                  <button type="button" className="ghost" onClick={() => setTurns(() => [])}>
                    Clear
                  </button>
                )}
                {busy ? (
                  <button type="button" className="go chat-stop" aria-label="Stop" title="Stop" onClick={stop}>
                    Stop
                  </button>
                ) : (
                  <button type="button" className="go chat-send" aria-label="Send" title="Send" disabled={!text.trim() || noModel} onClick={() => void send(text)}>
                    Send
                  </button>
                )}
              </span>
            </div>
          </div>
        </section>
        <aside className="chat-rail">
          <Collapsible title="Context">
            {folder ? (
              <div className="chat-chips">
                <span className="chip" title={folder.path}>
                  {folderName(folder.path)}
                </span>
                {folder.claude === true && <span className="chip">Claude is on call</span>}
              </div>
            ) : (
              <p className="panel-empty">No folder attached. Ovel cannot read your {unseen} here, and will say so rather than guess.</p>
            )}
          </Collapsible>
        </aside>
        {source && <SourceMessage messageId={source.id} label={source.label} open onClose={() => setSource(null)} />}
      </div>
    </div>
  );
}
