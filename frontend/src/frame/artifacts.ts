// The founder's artifacts as the frame keeps them: the list and the open
// item, both in local storage and written on every change. The first run
// (or an unreadable list) starts with a folder "Strategy" and a board
// "Scratch board", written at once so their ids survive the next launch.
import { useCallback, useState } from "react";
import { readStored, writeStored } from "../lib/storage";

export type ArtifactKind = "folder" | "canvas" | "doc";

export interface Artifact {
  id: string;
  kind: ArtifactKind;
  name: string;
  parent: string | null;
  created: string;
  updated: string;
}

const LIST = "artifacts";
const OPEN = "openArtifact";

export const NEW_NAMES: Readonly<Record<ArtifactKind, string>> = {
  folder: "New folder",
  canvas: "Untitled board",
  doc: "Untitled doc",
};

export function newArtifact(kind: ArtifactKind, parent: string | null = null, name = NEW_NAMES[kind]): Artifact {
  const now = new Date().toISOString();
  return { id: crypto.randomUUID(), kind, name, parent, created: now, updated: now };
}

function initialList(): Artifact[] {
  const stored = readStored<unknown>(LIST, null);
  if (Array.isArray(stored)) return stored as Artifact[];
  const list = [newArtifact("folder", null, "Strategy"), newArtifact("canvas", null, "Scratch board")];
  writeStored(LIST, list);
  return list;
}

export interface Artifacts {
  list: Artifact[];
  openId: string | null;
  select: (id: string | null) => void;
  create: (item: Artifact) => void;
  rename: (id: string, name: string) => void;
  move: (id: string, parent: string | null) => void;
  remove: (ids: readonly string[]) => void;
}

export function useArtifacts(): Artifacts {
  const [list, setList] = useState<Artifact[]>(initialList);
  const [openId, setOpenId] = useState<string | null>(() => {
    const id = readStored<unknown>(OPEN, null);
    return typeof id === "string" ? id : null;
  });

  const change = useCallback((edit: (l: Artifact[]) => Artifact[]) => {
    setList((l) => {
      const next = edit(l);
      writeStored(LIST, next);
      return next;
    });
  }, []);
  const select = useCallback((id: string | null) => {
    setOpenId(id);
    writeStored(OPEN, id);
  }, []);
  const stamp = (patch: Partial<Artifact>) => (a: Artifact) => ({ ...a, ...patch, updated: new Date().toISOString() });

  const create = useCallback(
    (item: Artifact) => {
      change((l) => [...l, item]);
      select(item.id);
    },
    [change, select],
  );
  const rename = useCallback(
    (id: string, name: string) => change((l) => l.map((a) => (a.id === id ? stamp({ name })(a) : a))),
    [change],
  );
  const move = useCallback(
    (id: string, parent: string | null) => change((l) => l.map((a) => (a.id === id ? stamp({ parent })(a) : a))),
    [change],
  );
  const remove = useCallback(
    (ids: readonly string[]) => {
      change((l) => l.filter((a) => !ids.includes(a.id)));
      setOpenId((open) => {
        if (open === null || !ids.includes(open)) return open;
        writeStored(OPEN, null);
        return null;
      });
    },
    [change],
  );

  return { list, openId, select, create, rename, move, remove };
}
