// The phases of the founder's work on the Memory page: the eras by group,
// one open at a time with its sources and the founder's rulings, and the
// look-up of what was happening on a given day.
import { useCallback, useEffect, useRef, useState, type FormEvent } from "react";
import { eraRule, erasAsOf, erasList, erasSources, type Era, type EraAction, type EraAsOf, type EraSource } from "../../ipc/eras";
import { cls } from "../../lib/classes";
import { asList, conversationCount, eraGroups, eraRange, ruleFailure, sourceDates, statusLabel } from "./memory";
import { ERAS } from "./texts";

function AsOf() {
  const [day, setDay] = useState("");
  const [answer, setAnswer] = useState<EraAsOf | null>(null);
  const asked = useRef("");

  const choose = (value: string) => {
    setDay(value);
    asked.current = value;
    setAnswer(null);
    if (!value) return;
    erasAsOf(value).then(
      (a) => {
        if (asked.current !== value) return;
        setAnswer({ applied: asList<Era>(a?.applied), uncertain: asList<Era>(a?.uncertain) });
      },
      () => undefined,
    );
  };
  return (
    <div className="era-asof">
      <label className="era-asof-ask">
        <span>{ERAS.asOf}</span>
        <input type="date" className="underlined era-asof-day" value={day} onChange={(e) => choose(e.target.value)} />
      </label>
      {answer && (
        <div className="era-asof-answer" aria-live="polite">
          {answer.applied.length === 0 ? (
            <p className="era-asof-none">{ERAS.asOfNone}</p>
          ) : (
            <ul className="era-asof-list">
              {answer.applied.map((e) => (
                <li key={e.id}>
                  <span className="era-asof-title">{e.title}</span>
                  <span className="era-range">{eraRange(e)}</span>
                </li>
              ))}
            </ul>
          )}
          {answer.uncertain.length > 0 && (
            <p className="era-asof-unknown">
              {ERAS.asOfUnknown}
              {answer.uncertain.map((e) => e.title).join(", ")}
            </p>
          )}
        </div>
      )}
    </div>
  );
}

interface OpenEraProps {
  era: Era;
  sources: readonly EraSource[];
  rule: (action: EraAction, note?: string | null) => Promise<boolean>;
}

function OpenEra({ era, sources, rule }: OpenEraProps) {
  const [renaming, setRenaming] = useState(false);
  const [name, setName] = useState(era.title);
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (renaming) field.current?.focus();
  }, [renaming]);

  const save = (e: FormEvent) => {
    e.preventDefault();
    void rule("rename", name).then((ok) => ok && setRenaming(false));
  };

  return (
    <div className="era-open">
      <p className="era-why">{`${statusLabel(era.status)}: ${era.why}.`}</p>
      {era.summary && <p className="era-summary">{era.summary}</p>}
      {sources.length > 0 && (
        <ul className="era-sources">
          {sources.map((s) => (
            <li className="era-source" key={s.chainId}>
              <span className={cls("era-source-title", !s.title?.trim() && "is-missing")}>
                {s.title?.trim() || ERAS.noSubject}
              </span>
              <span className="era-source-dates">{sourceDates(s)}</span>
            </li>
          ))}
        </ul>
      )}
      {renaming ? (
        <form className="era-rename" onSubmit={save}>
          <input
            ref={field}
            className="underlined era-rename-field"
            aria-label={ERAS.newName}
            value={name}
            onChange={(e) => setName(e.target.value)}
          />
          <button type="submit" className="era-act">
            {ERAS.save}
          </button>
          <button type="button" className="era-act is-grey" onClick={() => setRenaming(false)}>
            {ERAS.cancel}
          </button>
        </form>
      ) : (
        <div className="era-acts">
          {era.truth !== "confirmed" && (
            <button type="button" className="era-act" onClick={() => void rule("confirm")}>
              {ERAS.confirm}
            </button>
          )}
          <button
            type="button"
            className="era-act"
            onClick={() => {
              setName(era.title);
              setRenaming(true);
            }}
          >
            {ERAS.rename}
          </button>
          {era.endedAt ? (
            <button type="button" className="era-act" onClick={() => void rule("reopen")}>
              {ERAS.reopen}
            </button>
          ) : (
            <button type="button" className="era-act" onClick={() => void rule("end")}>
              {ERAS.end}
            </button>
          )}
          <button type="button" className="era-act is-grey" onClick={() => void rule("reject")}>
            {ERAS.reject}
          </button>
        </div>
      )}
    </div>
  );
}

export function Eras() {
  const [eras, setEras] = useState<Era[] | null>(null);
  const [open, setOpen] = useState<string | null>(null);
  const [sources, setSources] = useState<{ id: string; list: EraSource[] } | null>(null);
  const [failure, setFailure] = useState<string | null>(null);

  const read = useCallback(() => {
    erasList().then(
      (a) => setEras(asList<Era>(a)),
      () => setEras(null),
    );
  }, []);
  useEffect(read, [read]);

  const toggle = (era: Era) => {
    setFailure(null);
    if (open === era.id) {
      setOpen(null);
      return;
    }
    setOpen(era.id);
    setSources(null);
    erasSources(era.id).then(
      (a) => setSources({ id: era.id, list: asList<EraSource>(a) }),
      () => undefined,
    );
  };

  const rule = (era: Era) => (action: EraAction, note: string | null = null) => {
    setFailure(null);
    return eraRule(era.id, action, action === "rename" ? note : null).then(
      () => {
        read();
        return true;
      },
      (e: unknown) => {
        setFailure(ruleFailure(e));
        return false;
      },
    );
  };

  if (eras === null) return null;
  return (
    <section className="mem-eras" aria-labelledby="mem-eras-head">
      <h2 id="mem-eras-head" className="mem-section-head">
        {ERAS.head}
      </h2>
      <p className="mem-section-lead">{ERAS.lead}</p>
      {eras.length === 0 && <p className="mem-empty">{ERAS.empty}</p>}
      {eraGroups(eras).map((g) => (
        <div className="era-group" key={g.heading}>
          <h3 className="mem-group-head">{g.heading}</h3>
          <ul className="mem-rows">
            {g.eras.map((era) => {
              const expanded = open === era.id;
              const confirmed = era.truth === "confirmed";
              return (
                <li className={cls("era", expanded && "is-open")} key={era.id} data-era={era.id}>
                  <button type="button" className="era-head" aria-expanded={expanded} onClick={() => toggle(era)}>
                    <span className="era-title">{era.title}</span>
                    <span className="era-range">{eraRange(era)}</span>
                  </button>
                  <p className="era-line">
                    {era.subject && <span className="era-subject">{era.subject}</span>}
                    <span className="era-count">{conversationCount(era.conversations)}</span>
                    <span className={cls("era-truth", confirmed && "is-confirmed")}>
                      {confirmed ? ERAS.confirmed : ERAS.guess}
                    </span>
                  </p>
                  {expanded && (
                    <OpenEra era={era} sources={sources?.id === era.id ? sources.list : []} rule={rule(era)} />
                  )}
                  {expanded && failure && (
                    <p className="era-failure" role="alert">
                      {failure}
                    </p>
                  )}
                </li>
              );
            })}
          </ul>
        </div>
      ))}
      {eras.length > 0 && <AsOf />}
    </section>
  );
}
