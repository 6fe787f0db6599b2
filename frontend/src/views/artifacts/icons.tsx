// The kind icons of the Artifacts page: a board, a document, a folder.
import type { ArtifactKind } from "../../frame/artifacts";

const PATHS: Readonly<Record<ArtifactKind, string>> = {
  canvas: "M2.5 3.5h11v9h-11z M5 10l2-2.5 1.5 1.5L11 6",
  doc: "M4 2h5.5L12 4.5V14H4z M6 7h4 M6 9.5h4 M6 12h2.5",
  folder: "M2 4.5h4l1.5 1.5H14v7H2z",
};

export function KindIcon({ kind, className }: { kind: ArtifactKind; className?: string }) {
  return (
    <svg className={className} width="16" height="16" viewBox="0 0 16 16" aria-hidden="true" focusable="false">
      <path d={PATHS[kind]} fill="none" stroke="currentColor" strokeWidth="1.3" strokeLinejoin="round" strokeLinecap="round" />
    </svg>
  );
}
