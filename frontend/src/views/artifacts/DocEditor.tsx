// A document: Markdown written in a text area or read rendered. The text is
// kept under "ovel.artifact.doc.{id}", saved 400 ms after the last change, at
// once when the window loses focus or the page is hidden, and when the
// editor closes with text not yet saved.
import { useCallback, useEffect, useRef, useState } from "react";
import { Markdown } from "../../components/Markdown";
import { readStored, writeStored } from "../../lib/storage";
import { ARTIFACTS } from "./texts";

export type DocMode = "write" | "read";

export const docKey = (id: string) => `artifact.doc.${id}`;

const SAVE_AFTER_MS = 400;

function readDoc(id: string): string {
  const text = readStored<unknown>(docKey(id), "");
  return typeof text === "string" ? text : "";
}

export interface DocEditorProps {
  id: string;
  mode: DocMode;
  onMode: (mode: DocMode) => void;
}

export function DocEditor({ id, mode, onMode }: DocEditorProps) {
  const [text, setText] = useState(() => readDoc(id));
  const unsaved = useRef<string | null>(null);
  const timer = useRef<number | undefined>(undefined);

  const save = useCallback(() => {
    window.clearTimeout(timer.current);
    if (unsaved.current === null) return;
    writeStored(docKey(id), unsaved.current);
    unsaved.current = null;
  }, [id]);

  useEffect(() => {
    window.addEventListener("blur", save);
    window.addEventListener("pagehide", save);
    return () => {
      window.removeEventListener("blur", save);
      window.removeEventListener("pagehide", save);
      save();
    };
  }, [save]);

  const change = (value: string) => {
    setText(value);
    unsaved.current = value;
    window.clearTimeout(timer.current);
    timer.current = window.setTimeout(save, SAVE_AFTER_MS);
  };

  return (
    <div className="art-doc">
      <div className="art-mode" role="group" aria-label={ARTIFACTS.docMode}>
        {(["write", "read"] as const).map((m) => (
          <button key={m} type="button" className="art-mode-btn" aria-pressed={mode === m} onClick={() => onMode(m)}>
            {m === "write" ? ARTIFACTS.write : ARTIFACTS.read}
          </button>
        ))}
      </div>
      {mode === "write" ? (
        <textarea
          className="art-write"
          spellCheck
          placeholder={ARTIFACTS.docPlaceholder}
          value={text}
          onChange={(e) => change(e.target.value)}
          onKeyDown={(e) => e.stopPropagation()}
        />
      ) : text.trim() === "" ? (
        <p className="art-read is-blank">{ARTIFACTS.docBlank}</p>
      ) : (
        <Markdown text={text} className="art-read" />
      )}
    </div>
  );
}
