// What a clicked notification asks the frame to show. The payload of
// `ovel://notice-open` is a kind, optionally followed by a colon and the
// rest: "thread:{conversation}", "mail", "settings:{section}", "quest:{id}".
import { useEffect, useRef } from "react";
import { EVENTS, listenWhileMounted } from "../ipc/client";

export type NoticeTarget =
  | { kind: "thread"; thread: string }
  | { kind: "mail" }
  | { kind: "settings"; section: string };

export const DEFAULT_SETTINGS_SECTION = "notifications";

/** Split at the first colon; no colon makes the whole text the kind. */
function split(text: string): [string, string] {
  const at = text.indexOf(":");
  return at < 0 ? [text, ""] : [text.slice(0, at), text.slice(at + 1)];
}

/** The target reader's reading of a payload, or null for one it ignores. */
export function noticeTarget(payload: unknown): NoticeTarget | null {
  if (typeof payload !== "string") return null;
  const [kind, rest] = split(payload);
  if (kind === "thread") return rest ? { kind, thread: rest } : null;
  if (kind === "mail") return { kind };
  if (kind === "settings") return { kind, section: rest || DEFAULT_SETTINGS_SECTION };
  return null;
}

/** The quest a payload names: the trimmed rest after "quest:", or null. */
export function noticeQuest(payload: unknown): string | null {
  if (typeof payload !== "string" || !payload.startsWith("quest:")) return null;
  const id = payload.slice("quest:".length).trim();
  return id || null;
}

/** The two readers of notice clicks, subscribed for the frame's life. */
export function useNotices(onTarget: (t: NoticeTarget) => void, onQuest: (id: string) => void): void {
  const target = useRef(onTarget);
  target.current = onTarget;
  const quest = useRef(onQuest);
  quest.current = onQuest;
  useEffect(() => {
    const stopTarget = listenWhileMounted<unknown>(EVENTS.noticeOpen, (e) => {
      const t = noticeTarget(e.payload);
      if (t) target.current(t);
    });
    const stopQuest = listenWhileMounted<unknown>(EVENTS.noticeOpen, (e) => {
      const id = noticeQuest(e.payload);
      if (id) quest.current(id);
    });
    return () => {
      stopTarget();
      stopQuest();
    };
  }, []);
}
