// The command palette: a search field over the frame's commands, grouped,
// chosen with the arrow keys and Enter or with a click. Choosing closes the
// palette first and then runs the command; any way of closing clears the
// query.
import { useEffect, useId, useMemo, useState, type KeyboardEvent } from "react";
import { Modal } from "../components/Modal";
import { cls } from "../lib/classes";
import { PALETTE_KEYS } from "../lib/platformTexts";
import { groupCommands, matchCommands, nothingMatches, type PaletteCommand } from "./palette";
import "./palette.css";

export interface PaletteProps {
  open: boolean;
  onClose: () => void;
  commands: readonly PaletteCommand[];
}

export function Palette({ open, onClose, commands }: PaletteProps) {
  const [query, setQuery] = useState("");
  const [highlight, setHighlight] = useState(0);
  const list = useId();
  const matches = useMemo(() => matchCommands(commands, query), [commands, query]);
  const groups = useMemo(() => groupCommands(matches), [matches]);
  // The highlight walks the matches in the order they are drawn.
  const drawn = useMemo(() => groups.flatMap((g) => g.commands), [groups]);
  const optionId = (i: number) => `${list}-${i}`;

  useEffect(() => setHighlight(0), [query]);
  useEffect(() => {
    if (open) document.getElementById(optionId(highlight))?.scrollIntoView?.({ block: "nearest" });
  });
  useEffect(() => {
    if (!open) setQuery("");
  }, [open]);

  const close = () => {
    setQuery("");
    onClose();
  };
  const choose = (c: PaletteCommand) => {
    close();
    c.run();
  };
  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      if (drawn.length === 0) return;
      const step = e.key === "ArrowDown" ? 1 : -1;
      setHighlight((h) => (h + step + drawn.length) % drawn.length);
    } else if (e.key === "Enter") {
      e.preventDefault();
      const c = drawn[Math.min(highlight, drawn.length - 1)];
      if (c) choose(c);
    }
  };
  let index = 0;

  return (
    <Modal open={open} onClose={close} size="lg" bare className="palette">
      <div className="palette-search">
        <span className="palette-glyph" aria-hidden="true">
          {PALETTE_KEYS}
        </span>
        <input
          data-autofocus
          role="combobox"
          aria-expanded="true"
          aria-controls={list}
          aria-activedescendant={drawn.length ? optionId(Math.min(highlight, drawn.length - 1)) : undefined}
          aria-label="Search commands"
          placeholder="Search for anything…"
          value={query}
          onChange={(e) => setQuery(e.target.value)}
          onKeyDown={onKey}
        />
        <span className="kbd">esc</span>
      </div>
      <div className="palette-list" id={list} role="listbox" aria-label="Commands">
        {groups.length === 0 && <p className="palette-empty">{nothingMatches(query)}</p>}
        {groups.map((g) => (
          <div key={g.group} role="group" aria-label={g.group} className="palette-group">
            <div className="palette-heading" aria-hidden="true">
              {g.group}
            </div>
            {g.commands.map((c) => {
              const i = index++;
              return (
                <div
                  key={c.id}
                  id={optionId(i)}
                  role="option"
                  aria-selected={i === highlight}
                  aria-current={c.active || undefined}
                  className={cls("palette-item", i === highlight && "is-highlighted", c.active && "is-active")}
                  onMouseEnter={() => setHighlight(i)}
                  onMouseDown={(e) => e.preventDefault()}
                  onClick={() => choose(c)}
                >
                  <span className="palette-label">{c.label}</span>
                  {c.hint && <span className="palette-hint">{c.hint}</span>}
                </div>
              );
            })}
          </div>
        ))}
      </div>
    </Modal>
  );
}
