// The index lens: the shown people by surname, one section a letter, with a
// row of letters that jumps to each section.
import { useEffect, useMemo, useRef, useState } from "react";
import { cls } from "../../lib/classes";
import { indexCount, indexGroups, LETTERS, roleLine, surnameFirst, type Contact } from "./people";
import { PEOPLE } from "./texts";

const LANDED_MS = 1500;
const JUMP_MARGIN = 12;

export function IndexLens({ shown, onSelect }: { shown: readonly Contact[]; onSelect: (id: string) => void }) {
  const groups = useMemo(() => indexGroups(shown), [shown]);
  const present = useMemo(() => new Set(groups.map((g) => g.letter)), [groups]);
  const [landed, setLanded] = useState<string | null>(null);
  const root = useRef<HTMLDivElement>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );

  const jump = (letter: string) => {
    const section = root.current?.querySelector<HTMLElement>(`#letter-${letter}`);
    if (!section) return;
    const scroller = root.current?.closest<HTMLElement>(".contacts") ?? document.scrollingElement;
    if (scroller) {
      const top =
        section.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop - JUMP_MARGIN;
      scroller.scrollTo({ top, behavior: "smooth" });
    }
    setLanded(letter);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setLanded(null), LANDED_MS);
  };

  return (
    <div className="index-lens" ref={root}>
      <h2 className="people-col-head">{PEOPLE.indexHead}</h2>
      <nav className="index-letters" aria-label={PEOPLE.jump}>
        {LETTERS.map((l) => (
          <button
            key={l}
            type="button"
            className="index-letter"
            aria-label={PEOPLE.jumpTo(l)}
            disabled={!present.has(l)}
            onClick={() => jump(l)}
          >
            {l}
          </button>
        ))}
      </nav>
      {groups.map((g) => (
        <section key={g.letter} id={`letter-${g.letter}`} className={cls("index-group", landed === g.letter && "is-landed")}>
          <h3 className="index-group-head">{g.letter}</h3>
          <ul className="index-rows">
            {g.contacts.map((c) => {
              const count = indexCount(c);
              const line = roleLine(c);
              return (
                <li key={c.id}>
                  <button type="button" className="index-person" onClick={() => onSelect(c.id)}>
                    <span className="index-line">
                      <span className="index-name">{surnameFirst(c.name)}</span>
                      <span className="index-leader" aria-hidden="true" />
                      <span className={`index-count is-${count.mark}`}>{count.text}</span>
                    </span>
                    {line && <span className="index-role">{line}</span>}
                  </button>
                </li>
              );
            })}
          </ul>
        </section>
      ))}
      <p className="index-footnote">{PEOPLE.footnote}</p>
    </div>
  );
}
