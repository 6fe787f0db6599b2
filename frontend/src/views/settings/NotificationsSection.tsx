// Notifications: whether Ovel may interrupt, focus hours, a test banner, and
// the log of what Ovel told the founder (or held back) and why.
import { useState } from "react";
import { BusyButton } from "../../components/BusyButton";
import { normaliseError } from "../../ipc/client";
import { notifyHistory, notifyPrefs, notifySetPrefs, notifyTest, type NotifyEntry, type NotifyPrefs } from "../../ipc/notify";
import { relativePast } from "../../lib/format";
import { cls } from "../../lib/classes";
import { Line, useMounted, usePoll } from "./kit";
import { readFocus } from "./rules";
import { deliveryWords, NOTIFY } from "./texts";

export function NotificationsSection({ live }: { live: boolean }) {
  const [prefs, setPrefs] = useState<NotifyPrefs | null>(null);
  const [history, setHistory] = useState<NotifyEntry[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [testSaid, setTestSaid] = useState<string | null>(null);
  const mounted = useMounted();

  const readPrefs = async () => {
    try {
      const got = await notifyPrefs();
      if (mounted.current && got && typeof got === "object") setPrefs(got);
    } catch (e) {
      if (mounted.current) setError(normaliseError(e).message);
    }
  };
  const read = async () => {
    await readPrefs();
    try {
      const got = await notifyHistory();
      if (mounted.current) setHistory(Array.isArray(got) ? got : []);
    } catch (e) {
      if (mounted.current) setError(normaliseError(e).message);
    }
  };
  usePoll(live, () => void read());

  const save = async (next: NotifyPrefs) => {
    setPrefs(next);
    try {
      const got = await notifySetPrefs(next.enabled, next.focus);
      if (!mounted.current) return;
      if (got && typeof got === "object") setPrefs(got);
      setError(null);
    } catch (e) {
      if (mounted.current) setError(normaliseError(e).message);
      await readPrefs();
    }
  };

  const test = async () => {
    try {
      const said = await notifyTest();
      if (!mounted.current) return;
      setTestSaid(said === "shown" ? NOTIFY.shown : said === "off" ? NOTIFY.off : NOTIFY.refused);
    } catch (e) {
      if (mounted.current) setTestSaid(normaliseError(e).message);
    }
    await read();
  };

  const enabled = prefs?.enabled ?? true;
  const focus = readFocus(prefs?.focus);
  const setEnd = (end: "from" | "to", value: string) => {
    if (!prefs || !focus || value === "") return;
    const next = { ...focus, [end]: value };
    void save({ ...prefs, focus: `${next.from}-${next.to}` });
  };

  return (
    <>
      {error && <Line bad>{error}</Line>}
      <label className="set-check">
        <input
          type="checkbox"
          checked={enabled}
          disabled={prefs === null}
          onChange={(e) => prefs && void save({ ...prefs, enabled: e.target.checked })}
        />
        <span>
          <span className="set-row-title">{NOTIFY.enabled}</span>
          <span className="set-text">{NOTIFY.enabledNote}</span>
        </span>
      </label>
      <label className="set-check">
        <input
          type="checkbox"
          checked={focus !== null}
          disabled={prefs === null || !enabled}
          onChange={(e) => prefs && void save({ ...prefs, focus: e.target.checked ? NOTIFY.defaultFocus : null })}
        />
        <span>
          <span className="set-row-title">{NOTIFY.focus}</span>
          <span className="set-text">{NOTIFY.focusNote}</span>
        </span>
      </label>
      {focus && (
        <div className="set-focus">
          <label>
            {NOTIFY.from}{" "}
            <input type="time" className="field-text" value={focus.from} onChange={(e) => setEnd("from", e.target.value)} />
          </label>
          <label>
            {NOTIFY.to}{" "}
            <input type="time" className="field-text" value={focus.to} onChange={(e) => setEnd("to", e.target.value)} />
          </label>
        </div>
      )}
      <div className="set-actions">
        <BusyButton label={NOTIFY.test} busyLabel={NOTIFY.testing} action={test} className="ghost" />
        {testSaid && <span className="set-meta" role="status">{testSaid}</span>}
      </div>
      <section className="set-block" aria-label={NOTIFY.historyHead}>
        <h4 className="set-subhead">{NOTIFY.historyHead}</h4>
        {history.length === 0 ? (
          <p className="empty-line">{NOTIFY.empty}</p>
        ) : (
          <ul className="set-list">
            {history.map((h) => (
              <li className={cls("set-history", h.delivery !== "shown" && "is-quiet")} key={String(h.id)}>
                <div className="set-row-title">{`${h.title} · ${relativePast(h.at)}`}</div>
                {h.body && <div className="set-text">{h.body}</div>}
                <div className="set-meta">{`${h.why} ${deliveryWords(h.delivery, h.opened_at)}`}</div>
              </li>
            ))}
          </ul>
        )}
      </section>
    </>
  );
}
