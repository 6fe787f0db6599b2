// The Quests page: the account's quests beside the one selected, the start
// dialog, and the focus a clicked quest notice hands over. The list follows
// the back end through `ovel://quest`.
import { useCallback, useEffect, useRef, useState } from "react";
import type { ViewGivenMap } from "../../frame/given";
import { cls } from "../../lib/classes";
import { EVENTS, listenWhileMounted, normaliseError } from "../../ipc/client";
import { questList } from "../../ipc/quests";
import { QuestDetail, StatusBadge } from "./QuestDetail";
import { StartQuest } from "./StartQuest";
import { readQuests, rowLine, useLine, type Quest } from "./quests";
import { Q } from "./texts";
import "./quests.css";

export default function QuestsView({ accountKey, workspacePath, focus }: ViewGivenMap["quests"]) {
  const [quests, setQuests] = useState<Quest[]>([]);
  const [read, setRead] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [selected, setSelected] = useState<string | null>(null);
  const [starting, setStarting] = useState(false);

  const reload = useCallback(() => {
    if (!accountKey) return;
    questList(accountKey).then(
      (a) => {
        setQuests(readQuests(a));
        setRead(true);
        setError(null);
      },
      (e) => setError(Q.readFailed(normaliseError(e).message)),
    );
  }, [accountKey]);

  useEffect(() => {
    setQuests([]);
    setRead(false);
    setError(null);
    reload();
  }, [reload]);

  const latest = useRef(reload);
  latest.current = reload;
  useEffect(() => listenWhileMounted(EVENTS.quest, () => latest.current()), []);

  const applied = useRef<number | null>(null);
  useEffect(() => {
    if (!focus || applied.current === focus.n) return;
    applied.current = focus.n;
    setSelected(focus.id);
  }, [focus]);

  if (!accountKey) {
    return (
      <div className="col quests">
        <Head onStart={null} />
        <p className="quests-none">{Q.noAccount}</p>
      </div>
    );
  }

  const current = quests.find((q) => q.id === selected) ?? quests[0] ?? null;
  const empty = read && quests.length === 0;

  return (
    <div className="col quests">
      <Head onStart={empty ? null : () => setStarting(true)} />
      {error && (
        <p className="quest-error" role="alert">
          {error}
        </p>
      )}
      {empty ? (
        <div className="quests-empty">
          <p>{Q.empty}</p>
          <button type="button" className="go" onClick={() => setStarting(true)}>
            {Q.start}
          </button>
        </div>
      ) : (
        <div className="quests-body">
          <ul className="quests-list" aria-label={Q.title}>
            {quests.map((q) => (
              <li key={q.id}>
                <button
                  type="button"
                  className={cls("quest-row", q === current && "is-current")}
                  aria-current={q === current || undefined}
                  onClick={() => setSelected(q.id)}
                >
                  <span className="quest-row-top">
                    <span className="quest-row-title">{q.title}</span>
                    <StatusBadge quest={q} />
                  </span>
                  {rowLine(q) && <span className="quest-row-line">{rowLine(q)}</span>}
                  <span className="quest-row-use">{useLine(q)}</span>
                </button>
              </li>
            ))}
          </ul>
          {current && <QuestDetail key={current.id} quest={current} onChanged={reload} />}
        </div>
      )}
      <StartQuest
        open={starting}
        onClose={() => setStarting(false)}
        accountKey={accountKey}
        workspacePath={workspacePath}
        onStarted={(q) => {
          setStarting(false);
          setSelected(q.id);
          reload();
        }}
      />
    </div>
  );
}

function Head({ onStart }: { onStart: (() => void) | null }) {
  return (
    <header className="page-head quests-head">
      <div>
        <h1 className="page-title">{Q.title}</h1>
        <p className="quests-lead">{Q.lead}</p>
      </div>
      {onStart && (
        <button type="button" className="ghost" onClick={onStart}>
          {Q.start}
        </button>
      )}
    </header>
  );
}
