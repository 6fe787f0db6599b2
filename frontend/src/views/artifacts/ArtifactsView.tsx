// The page "Artifacts": the founder's boards, documents and folders, kept on
// this computer. The side column creates items and holds the tree; the open
// item shows its path, then its board, document or folder page. A board can
// be asked about: its readable content and the question go to the chosen
// agent's model, and the answer lands on the board as sticky notes.
import { useCallback, useEffect, useRef, useState } from "react";
import { Initials } from "../../agents/Initials";
import { agentById } from "../../agents/model";
import { groundOf, type Ground } from "../../backdrop/sky";
import { Select } from "../../components/Select";
import { newArtifact, type Artifact, type ArtifactKind } from "../../frame/artifacts";
import type { ViewGivenMap } from "../../frame/given";
import { chat, type StreamEvent } from "../../ipc/chat";
import { normaliseError } from "../../ipc/client";
import { removeStored } from "../../lib/storage";
import { cls } from "../../lib/classes";
import { Board, forgetBoard, type BoardHandle } from "./Board";
import { DocEditor, docKey, type DocMode } from "./DocEditor";
import { FolderPage } from "./FolderPage";
import { KindIcon } from "./icons";
import { askMessages, boardReading, fallbackOpen, newItemParent, pathOf, placeNotes, replyItems, subtree } from "./rules";
import { ARTIFACTS } from "./texts";
import { Tree } from "./Tree";
import "./artifacts.css";

type Props = ViewGivenMap["artifacts"];

const ZOOM_MS = 320;
const GROUND_EVERY_MS = 60_000;

function useGround(): Ground {
  const [ground, setGround] = useState<Ground>(() => groundOf(new Date().getHours()));
  useEffect(() => {
    const t = window.setInterval(() => setGround(groundOf(new Date().getHours())), GROUND_EVERY_MS);
    return () => window.clearInterval(t);
  }, []);
  return ground;
}

export default function ArtifactsView(props: Props) {
  const { artifacts: list, selectedId, onSelect, onCreate, onRename, onMove, onDelete, agents, model, canAsk, workspacePath } = props;
  const open = list.find((a) => a.id === selectedId) ?? null;
  const [reveal, setReveal] = useState<{ id: string; n: number } | null>(null);
  const [mode, setMode] = useState<DocMode>("write");
  const shared = useAskShared(agents[0]?.id ?? null);

  // Whenever no existing item is open, the first that is not a folder opens.
  useEffect(() => {
    const want = fallbackOpen(list, selectedId);
    if (want !== selectedId && want !== null) onSelect(want);
  }, [list, selectedId, onSelect]);

  // The document mode holds from one document to the next, not across other kinds.
  useEffect(() => {
    if (open && open.kind !== "doc") setMode("write");
  }, [open?.kind]); // eslint-disable-line react-hooks/exhaustive-deps

  const create = (kind: ArtifactKind, parent: string | null) => {
    const item = newArtifact(kind, parent);
    onCreate(item);
    setReveal((r) => ({ id: item.id, n: (r?.n ?? 0) + 1 }));
  };

  const remove = (id: string) => {
    const gone = subtree(list, id);
    for (const a of gone) {
      if (a.kind === "doc") removeStored(docKey(a.id));
      else if (a.kind === "canvas") void forgetBoard(a.id);
    }
    onDelete(gone.map((a) => a.id));
  };

  return (
    <div className="col art-col">
      <div className="artifacts">
        <aside className="art-tree">
          <div className="art-news">
            <button type="button" className="art-new" onClick={() => create("canvas", newItemParent(list, selectedId))}>
              <KindIcon kind="canvas" />
              {ARTIFACTS.board}
            </button>
            <button type="button" className="art-new" onClick={() => create("doc", newItemParent(list, selectedId))}>
              <KindIcon kind="doc" />
              {ARTIFACTS.doc}
            </button>
            <button
              type="button"
              className="art-new is-quiet"
              title={ARTIFACTS.newFolder}
              aria-label={ARTIFACTS.newFolder}
              onClick={() => create("folder", newItemParent(list, selectedId))}
            >
              <KindIcon kind="folder" />
            </button>
          </div>
          <Tree
            list={list}
            openId={open?.id ?? null}
            onOpen={onSelect}
            onRename={onRename}
            onMove={onMove}
            onDelete={remove}
            reveal={reveal}
          />
        </aside>
        {open ? (
          <OpenItem
            key={open.kind === "canvas" ? open.id : open.kind}
            item={open}
            list={list}
            onOpen={onSelect}
            onCreate={create}
            onRemove={remove}
            mode={mode}
            onMode={setMode}
            shared={shared}
            agents={agents}
            model={model}
            canAsk={canAsk}
            workspacePath={workspacePath}
          />
        ) : (
          <div className="art-open">
            <p className="art-none">{ARTIFACTS.nothingOpen}</p>
          </div>
        )}
      </div>
    </div>
  );
}

interface OpenItemProps extends Pick<Props, "agents" | "model" | "canAsk" | "workspacePath"> {
  item: Artifact;
  list: readonly Artifact[];
  onOpen: (id: string) => void;
  onCreate: (kind: ArtifactKind, parent: string | null) => void;
  onRemove: (id: string) => void;
  mode: DocMode;
  onMode: (mode: DocMode) => void;
  shared: AskShared;
}

function OpenItem({ item, list, onOpen, onCreate, onRemove, mode, onMode, shared, ...ask }: OpenItemProps) {
  const path = pathOf(list, item.id);
  return (
    <section className="art-open">
      <header className="art-head">
        <nav className="art-path" aria-label={ARTIFACTS.location}>
          {path.map((a, i) => (
            <span key={a.id} className="art-crumbwrap">
              {i > 0 && (
                <span className="art-sep" aria-hidden="true">
                  /
                </span>
              )}
              <button
                type="button"
                className="art-crumb"
                aria-current={a.id === item.id ? "page" : undefined}
                onClick={() => onOpen(a.id)}
              >
                {a.name}
              </button>
            </span>
          ))}
        </nav>
        <button type="button" className="art-drop" title={ARTIFACTS.removeTitle(item.name)} onClick={() => onRemove(item.id)}>
          {ARTIFACTS.remove}
        </button>
      </header>
      {item.kind === "canvas" ? (
        <BoardStage boardId={item.id} shared={shared} {...ask} />
      ) : item.kind === "doc" ? (
        <div className="art-stage">
          <DocEditor key={item.id} id={item.id} mode={mode} onMode={onMode} />
        </div>
      ) : (
        <div className="art-stage">
          <FolderPage folder={item} list={list} onOpen={onOpen} onCreate={onCreate} />
        </div>
      )}
    </section>
  );
}

// What the ask keeps for the page's life, shared by all boards: the chosen
// agent, the question, whether a request runs, the last error, and the
// board open now (a reply finds out from it whether its board is still open).
interface AskShared {
  agentId: string | null;
  setAgentId: (id: string) => void;
  question: string;
  setQuestion: (q: string) => void;
  running: boolean;
  error: string | null;
  start: () => boolean;
  end: (error: string | null) => void;
  current: { boardId: string | null; handle: BoardHandle | null };
}

function useAskShared(firstAgent: string | null): AskShared {
  const [agentId, setAgentId] = useState<string | null>(firstAgent);
  const [question, setQuestion] = useState("");
  const [state, setState] = useState<{ running: boolean; error: string | null }>({ running: false, error: null });
  const running = useRef(false);
  const current = useRef<AskShared["current"]>({ boardId: null, handle: null }).current;
  const start = useCallback(() => {
    if (running.current) return false;
    running.current = true;
    setState({ running: true, error: null });
    return true;
  }, []);
  const end = useCallback((error: string | null) => {
    running.current = false;
    setState((s) => ({ running: false, error: error ?? s.error }));
  }, []);
  return { agentId, setAgentId, question, setQuestion, ...state, start, end, current };
}

type BoardStageProps = { boardId: string; shared: AskShared } & Pick<Props, "agents" | "model" | "canAsk" | "workspacePath">;

function BoardStage({ boardId, shared, agents, model, canAsk, workspacePath }: BoardStageProps) {
  const ground = useGround();
  const [handle, setHandle] = useState<BoardHandle | null>(null);
  const [hasShapes, setHasShapes] = useState(false);
  const { agentId, setAgentId, question, setQuestion, running, error, current } = shared;
  const agent = agentById(agents, agentId);
  const askModel = agent.model || model;

  const onHandle = useCallback(
    (h: BoardHandle | null) => {
      setHandle(h);
      current.boardId = h ? boardId : null;
      current.handle = h;
      if (!h) setHasShapes(false);
    },
    [boardId, current],
  );

  useEffect(() => {
    if (!handle) return;
    setHasShapes(handle.hasShapes());
    return handle.onChange(() => setHasShapes(handle.hasShapes()));
  }, [handle]);

  const ready = canAsk && askModel !== null && hasShapes;
  const ask = () => {
    if (!handle || !ready || question.trim() === "") return;
    const reading = boardReading(handle.shapes());
    if (reading === "") return;
    const asked = question.trim();
    setQuestion("");
    if (!shared.start()) return;
    let answer = "";
    let ended = false;
    const end = (error: string | null) => {
      ended = true;
      shared.end(error);
    };
    const onEvent = (e: StreamEvent) => {
      if (ended) return;
      if (e.event === "token") answer += String((e.data as { text?: unknown })?.text ?? "");
      else if (e.event === "error") end(String((e.data as { message?: unknown })?.message ?? ""));
      else if (e.event === "done") {
        if (answer.trim() === "") end(ARTIFACTS.nothingReturned);
        else {
          end(null);
          placeReply(current, boardId, answer);
        }
      }
    };
    chat({ model: askModel, messages: askMessages(agent.prompt, reading, asked), workspace: workspacePath, claudeModel: null }, onEvent).catch(
      (err: unknown) => {
        if (!ended) end(normaliseError(err).message);
      },
    );
  };

  const placeholder = hasShapes ? ARTIFACTS.askPlaceholder(agent.name) : ARTIFACTS.emptyBoard;
  return (
    <>
      <div className="art-stage is-board">
        <Board id={boardId} ground={ground} onHandle={onHandle} />
      </div>
      <div className="art-ask">
        <Initials name={agent.name} className="art-badge" />
        <Select
          className="art-who"
          label={ARTIFACTS.whichAgent}
          value={agent.id}
          options={agents.map((a) => ({ value: a.id, label: a.name }))}
          onChange={setAgentId}
        />
        <input
          className="art-askfield"
          type="text"
          value={question}
          placeholder={placeholder}
          aria-label={placeholder}
          disabled={!hasShapes || !canAsk}
          onChange={(e) => setQuestion(e.target.value)}
          onKeyDown={(e) => {
            e.stopPropagation();
            if (e.key === "Enter") {
              e.preventDefault();
              ask();
            }
          }}
        />
        <button
          type="button"
          className={cls("art-send", running && "is-busy")}
          disabled={!ready || running || question.trim() === ""}
          onClick={ask}
        >
          {running ? ARTIFACTS.reading : ARTIFACTS.ask}
        </button>
        <p className={cls("art-note", error !== null && "is-bad")} role="status">
          {error ?? ARTIFACTS.askNote}
        </p>
      </div>
    </>
  );
}

/** Puts the reply on its board as notes, unless another item is open by now. */
function placeReply(current: AskShared["current"], boardId: string, answer: string) {
  const handle = current.handle;
  if (current.boardId !== boardId || !handle) return;
  const notes = placeNotes(replyItems(answer), handle.contentBounds());
  const ids = handle.createNotes(notes);
  handle.select(ids);
  handle.zoomToSelection(ZOOM_MS);
}
