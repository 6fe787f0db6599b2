// Writing style: whether reply drafts learn the founder's voice from their
// own sent mail, and the samples a draft may see.
import { useEffect, useState } from "react";
import { normaliseError } from "../../ipc/client";
import { styleExclude, styleSetEnabled, styleStatus, type StyleStatus } from "../../ipc/style";
import { Line, useMounted } from "./kit";
import { STYLE } from "./texts";

export function StyleSection({ live }: { live: boolean }) {
  const [status, setStatus] = useState<StyleStatus | null>(null);
  const [trouble, setTrouble] = useState<string | null>(null);
  const mounted = useMounted();

  const read = async () => {
    try {
      const got = await styleStatus();
      if (!mounted.current) return;
      if (got && typeof got === "object") setStatus(got);
      setTrouble(null);
    } catch (e) {
      if (mounted.current) setTrouble(normaliseError(e).message);
    }
  };

  useEffect(() => {
    if (live) void read();
  }, [live]);

  const change = async (call: () => Promise<unknown>) => {
    try {
      await call();
    } catch (e) {
      if (mounted.current) setTrouble(normaliseError(e).message);
      return;
    }
    await read();
  };

  const preview = Array.isArray(status?.preview) ? status.preview : [];
  return (
    <>
      {trouble && <Line bad>{trouble}</Line>}
      <label className="set-check">
        <input
          type="checkbox"
          checked={status?.enabled ?? false}
          disabled={status === null}
          onChange={(e) => {
            const on = e.target.checked;
            void change(() => styleSetEnabled(on));
          }}
        />
        <span>
          <span className="set-row-title">{STYLE.enabled}</span>
          <span className="set-text">{STYLE.note}</span>
        </span>
      </label>
      {status?.enabled &&
        (status.available <= 0 ? (
          <p className="empty-line">{STYLE.none}</p>
        ) : (
          <>
            <p className="set-text">{STYLE.some(status.available)}</p>
            <ol className="set-list set-samples">
              {preview.map((s) => (
                <li className="set-history" key={s.messageId}>
                  <div className="set-row-title">{STYLE.head(s.to?.[0], s.subject)}</div>
                  <div className="set-text set-sample">{s.text}</div>
                  <div>
                    <button type="button" className="ghost" onClick={() => void change(() => styleExclude(s.messageId))}>
                      {STYLE.exclude}
                    </button>
                  </div>
                </li>
              ))}
            </ol>
          </>
        ))}
    </>
  );
}
