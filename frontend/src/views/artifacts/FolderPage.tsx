// A folder opened: its name and its contents, or the ways to start one.
import type { Artifact, ArtifactKind } from "../../frame/artifacts";
import { KindIcon } from "./icons";
import { contentsOf } from "./rules";
import { ARTIFACTS } from "./texts";

export interface FolderPageProps {
  folder: Artifact;
  list: readonly Artifact[];
  onOpen: (id: string) => void;
  onCreate: (kind: ArtifactKind, parent: string) => void;
}

export function FolderPage({ folder, list, onOpen, onCreate }: FolderPageProps) {
  const items = contentsOf(list, folder.id);
  return (
    <div className="art-folder">
      <h2 className="art-folder-head">{folder.name}</h2>
      {items.length === 0 ? (
        <p className="art-folder-empty">
          {ARTIFACTS.folderEmpty}{" "}
          <button type="button" className="art-link" onClick={() => onCreate("canvas", folder.id)}>
            {ARTIFACTS.startBoard}
          </button>{" "}
          {ARTIFACTS.or}{" "}
          <button type="button" className="art-link" onClick={() => onCreate("doc", folder.id)}>
            {ARTIFACTS.writeDoc}
          </button>
          .
        </p>
      ) : (
        <ul className="art-folder-list">
          {items.map((a) => (
            <li key={a.id}>
              <button type="button" className="art-folder-item" onClick={() => onOpen(a.id)}>
                <KindIcon kind={a.kind} className="tree-icon" />
                <span>{a.name}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
