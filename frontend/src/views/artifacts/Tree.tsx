// The side tree of the Artifacts page: every item in contents order, folders
// expanding in place, with the keys, renaming in place and drag-to-move.
import { useEffect, useRef, useState, type DragEvent, type KeyboardEvent } from "react";
import type { Artifact } from "../../frame/artifacts";
import { cls } from "../../lib/classes";
import { KindIcon } from "./icons";
import { canMove, contentsOf, dropTarget, pathOf } from "./rules";
import { ARTIFACTS } from "./texts";

export interface TreeProps {
  list: readonly Artifact[];
  openId: string | null;
  onOpen: (id: string) => void;
  onRename: (id: string, name: string) => void;
  onMove: (id: string, parent: string | null) => void;
  onDelete: (id: string) => void;
  /** An item to bring into view: the folders above it expand and its row scrolls into view. */
  reveal: { id: string; n: number } | null;
}

/** The rows shown, in order, with their depth. */
function visibleRows(list: readonly Artifact[], expanded: ReadonlySet<string>) {
  const rows: Array<{ item: Artifact; level: number }> = [];
  const seen = new Set<string>();
  const walk = (parent: string | null, level: number) => {
    for (const item of contentsOf(list, parent)) {
      if (seen.has(item.id)) continue;
      seen.add(item.id);
      rows.push({ item, level });
      if (item.kind === "folder" && expanded.has(item.id)) walk(item.id, level + 1);
    }
  };
  walk(null, 0);
  return rows;
}

// The accepted drop target under a drag: a folder's id, or null for the top level.
type Over = { target: string | null } | null;

export function Tree({ list, openId, onOpen, onRename, onMove, onDelete, reveal }: TreeProps) {
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => new Set());
  const [renaming, setRenaming] = useState<string | null>(null);
  const [over, setOver] = useState<Over>(null);
  const dragged = useRef<string | null>(null);
  const treeRef = useRef<HTMLUListElement>(null);

  const rows = visibleRows(list, expanded);
  const toggle = (id: string, open?: boolean) =>
    setExpanded((s) => {
      const next = new Set(s);
      if (open ?? !next.has(id)) next.add(id);
      else next.delete(id);
      return next;
    });

  // The open item's row takes the focus when the open item changes while the focus is in the tree.
  useEffect(() => {
    const tree = treeRef.current;
    if (!tree || !openId || !tree.contains(document.activeElement)) return;
    tree.querySelector<HTMLElement>(`[data-id="${CSS.escape(openId)}"]`)?.focus();
  }, [openId]);

  useEffect(() => {
    if (!reveal) return;
    const above = pathOf(list, reveal.id).slice(0, -1);
    if (above.length > 0) setExpanded((s) => new Set([...s, ...above.map((a) => a.id)]));
    const frame = requestAnimationFrame(() =>
      treeRef.current?.querySelector(`[data-id="${CSS.escape(reveal.id)}"] > .tree-row`)?.scrollIntoView({ block: "nearest" }),
    );
    return () => cancelAnimationFrame(frame);
    // Only a new reveal moves the tree; the list it reads is the one of that moment.
  }, [reveal]); // eslint-disable-line react-hooks/exhaustive-deps

  const onKey = (e: KeyboardEvent, item: Artifact) => {
    e.stopPropagation();
    if (renaming !== null) return;
    const at = rows.findIndex((r) => r.item.id === item.id);
    const open = (i: number) => {
      const row = rows[i];
      if (row) onOpen(row.item.id);
    };
    const isOpenFolder = item.kind === "folder" && expanded.has(item.id);
    switch (e.key) {
      case "ArrowDown":
        open(at + 1);
        break;
      case "ArrowUp":
        open(at - 1);
        break;
      case "ArrowRight":
        if (item.kind !== "folder") return;
        if (isOpenFolder) open(at + 1);
        else toggle(item.id, true);
        break;
      case "ArrowLeft":
        if (isOpenFolder) toggle(item.id, false);
        else if (item.parent !== null && list.some((a) => a.id === item.parent)) onOpen(item.parent);
        else return;
        break;
      case "F2":
        setRenaming(item.id);
        break;
      case "Delete":
      case "Backspace":
        onDelete(item.id);
        break;
      default:
        return;
    }
    e.preventDefault();
  };

  const allowed = (target: string | null) => dragged.current !== null && canMove(list, dragged.current, target);
  const dragOver = (e: DragEvent, target: string | null) => {
    e.stopPropagation();
    if (!allowed(target)) {
      setOver(null);
      return;
    }
    e.preventDefault();
    e.dataTransfer.dropEffect = "move";
    setOver({ target });
  };
  const drop = (e: DragEvent, target: string | null) => {
    e.stopPropagation();
    const id = dragged.current;
    dragged.current = null;
    setOver(null);
    if (id === null || !canMove(list, id, target)) return;
    e.preventDefault();
    onMove(id, target);
    if (target !== null) toggle(target, true);
  };

  const renderRows = (parent: string | null, level: number) =>
    rows
      .filter((r) => r.level === level && r.item.parent === parent)
      .map(({ item }) => {
        const folder = item.kind === "folder";
        const isOpen = folder && expanded.has(item.id);
        const selected = item.id === openId;
        const nameId = `tree-name-${item.id}`;
        return (
          <li
            key={item.id}
            role="treeitem"
            data-id={item.id}
            aria-level={level + 1}
            aria-selected={selected}
            aria-expanded={folder ? isOpen : undefined}
            aria-labelledby={nameId}
            tabIndex={selected ? 0 : -1}
            onKeyDown={(e) => onKey(e, item)}
          >
            <div
              className={cls("tree-row", selected && "is-selected", over?.target === item.id && "is-over")}
              style={{ paddingLeft: 15 * level + 6 }}
              draggable={renaming !== item.id}
              onDragStart={(e) => {
                dragged.current = item.id;
                e.dataTransfer.effectAllowed = "move";
                e.dataTransfer.setData("text/plain", item.id);
              }}
              onDragEnd={() => {
                dragged.current = null;
                setOver(null);
              }}
              onDragOver={(e) => dragOver(e, dropTarget(item))}
              onDrop={(e) => drop(e, dropTarget(item))}
              onClick={() => onOpen(item.id)}
              onDoubleClick={() => (folder ? toggle(item.id) : setRenaming(item.id))}
            >
              {folder ? (
                <span
                  className={cls("tree-twist", isOpen && "is-open")}
                  aria-hidden="true"
                  onClick={(e) => {
                    e.stopPropagation();
                    toggle(item.id);
                  }}
                  onDoubleClick={(e) => e.stopPropagation()}
                >
                  ▸
                </span>
              ) : (
                <span className="tree-twist is-none" aria-hidden="true" />
              )}
              <KindIcon kind={item.kind} className="tree-icon" />
              {renaming === item.id ? (
                <RenameField
                  name={item.name}
                  onDone={(name) => {
                    setRenaming(null);
                    if (name !== null) {
                      const trimmed = name.trim();
                      if (trimmed !== "" && trimmed !== item.name) onRename(item.id, trimmed);
                    }
                    treeRef.current?.querySelector<HTMLElement>(`[data-id="${CSS.escape(item.id)}"]`)?.focus();
                  }}
                />
              ) : null}
              <span className="tree-name" id={nameId} hidden={renaming === item.id}>
                {item.name}
              </span>
            </div>
            {isOpen && (
              <ul role="group" className="tree-group">
                {renderRows(item.id, level + 1)}
              </ul>
            )}
          </li>
        );
      });

  return (
    <ul
      ref={treeRef}
      role="tree"
      aria-label={ARTIFACTS.treeLabel}
      className={cls("tree", over !== null && over.target === null && "is-over")}
      onDragOver={(e) => dragOver(e, null)}
      onDragLeave={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setOver(null);
      }}
      onDrop={(e) => drop(e, null)}
    >
      {list.length === 0 ? <li className="tree-empty">{ARTIFACTS.treeEmpty}</li> : renderRows(null, 0)}
    </ul>
  );
}

function RenameField({ name, onDone }: { name: string; onDone: (name: string | null) => void }) {
  const ref = useRef<HTMLInputElement>(null);
  const done = useRef(false);
  const finish = useRef((value: string | null) => {
    if (done.current) return;
    done.current = true;
    onDone(value);
  }).current;
  useEffect(() => {
    ref.current?.focus();
    ref.current?.select();
    // Escape cancels before the frame takes the focus out of the field,
    // which would otherwise commit the name on blur.
    const onEscape = (e: globalThis.KeyboardEvent) => {
      if (e.key === "Escape" && e.target === ref.current) finish(null);
    };
    window.addEventListener("keydown", onEscape, true);
    return () => window.removeEventListener("keydown", onEscape, true);
  }, [finish]);
  return (
    <input
      ref={ref}
      className="tree-rename"
      aria-label={ARTIFACTS.renameLabel}
      defaultValue={name}
      onClick={(e) => e.stopPropagation()}
      onDoubleClick={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Enter") finish(e.currentTarget.value);
        else if (e.key === "Escape") finish(null);
      }}
      onBlur={(e) => finish(e.currentTarget.value)}
    />
  );
}
