// The page "Memory": what the founder told Ovel about themselves, grouped by
// namespace and each forgettable, and the phases of their work with the
// founder's rulings on them and a look-up of what was happening on a day.
import { useCallback, useEffect, useState } from "react";
import type { ViewGivenMap } from "../../frame/given";
import { memoryForget, memoryList, memoryRead } from "../../ipc/commands";
import { dayAndMonth } from "../../lib/format";
import { cls } from "../../lib/classes";
import { Eras } from "./Eras";
import { asList, detailsOf, memoryGroups, type MemoryDetail, type MemoryEntry } from "./memory";
import { MEMORY } from "./texts";
import "./memory.css";

function FounderMemory() {
  const [entries, setEntries] = useState<MemoryEntry[] | null>(null);
  const [open, setOpen] = useState<string | null>(null);
  const [details, setDetails] = useState<{ id: string; details: MemoryDetail[] } | null>(null);

  const read = useCallback(() => {
    memoryList().then(
      (a) => setEntries(asList<MemoryEntry>(a)),
      () => setEntries(null),
    );
  }, []);
  useEffect(read, [read]);

  const toggle = (entry: MemoryEntry) => {
    if (open === entry.id) {
      setOpen(null);
      return;
    }
    setOpen(entry.id);
    setDetails(null);
    memoryRead(entry.path).then(
      (a) => setDetails({ id: entry.id, details: detailsOf(a) }),
      () => undefined,
    );
  };

  const forget = (entry: MemoryEntry) => {
    memoryForget(entry.id).then(
      () => {
        setOpen(null);
        read();
      },
      () => undefined,
    );
  };

  if (entries === null) return null;
  const groups = memoryGroups(entries);
  return (
    <section className="mem-known" aria-labelledby="mem-known-head">
      <h2 id="mem-known-head" className="mem-section-head">
        {MEMORY.knowsHead}
      </h2>
      {groups.length === 0 ? (
        <p className="mem-empty">{MEMORY.knowsEmpty}</p>
      ) : (
        <>
          <p className="mem-section-lead">{MEMORY.knowsLead}</p>
          {groups.map((g) => (
            <div className="mem-group" key={g.namespace} data-namespace={g.namespace}>
              <h3 className="mem-group-head">{g.namespace}</h3>
              <ul className="mem-rows">
                {g.entries.map((e) => {
                  const expanded = open === e.id;
                  const shown = expanded && details?.id === e.id ? details.details : [];
                  return (
                    <li className={cls("mem-row", expanded && "is-open")} key={e.id}>
                      <div className="mem-line">
                        <button type="button" className="mem-entry" aria-expanded={expanded} onClick={() => toggle(e)}>
                          <span className="mem-summary">{e.summary}</span>
                          <span className="mem-date">{dayAndMonth(e.updatedAt)}</span>
                        </button>
                        <button type="button" className="mem-forget" title={MEMORY.forgetTitle} onClick={() => forget(e)}>
                          {MEMORY.forget}
                        </button>
                      </div>
                      {shown.length > 0 && (
                        <ul className="mem-details">
                          {shown.map((d, i) => (
                            <li className="mem-detail" key={i}>
                              <span>{d.detail}</span>
                              {d.quote && <span className="mem-quote">{`“${d.quote}”`}</span>}
                            </li>
                          ))}
                        </ul>
                      )}
                    </li>
                  );
                })}
              </ul>
            </div>
          ))}
        </>
      )}
    </section>
  );
}

export default function MemoryView({ openData }: ViewGivenMap["memory"]) {
  return (
    <div className="col memory">
      <header className="page-head memory-head">
        <h1 className="page-title">{MEMORY.title}</h1>
        <p className="memory-lead">{MEMORY.lead}</p>
      </header>
      <FounderMemory />
      <Eras />
      <p className="memory-data">
        {MEMORY.dataLead}{" "}
        {openData ? (
          <button type="button" className="linkish memory-data-link" onClick={openData}>
            {MEMORY.dataLink}
          </button>
        ) : (
          <span>{MEMORY.dataLink}</span>
        )}
        .
      </p>
    </div>
  );
}
