// The messages the mail passes left out of the index, as the program sends
// them: read strictly, an entry of the wrong shape dropped, and each told as
// where the founder finds it (the mailbox, its folder and UID) and why.
import type { LeftOut, LeftOutList } from "../../ipc/mail";
import { LEFT_OUT } from "./texts";

type Fields = Record<string, unknown>;

const isObject = (v: unknown): v is Fields => typeof v === "object" && v !== null && !Array.isArray(v);
const isTextOrNull = (v: unknown): v is string | null => v === null || typeof v === "string";
const isUid = (v: unknown): v is number | null => v === null || (typeof v === "number" && Number.isInteger(v) && v >= 0);

const isCount = (v: unknown): v is number => typeof v === "number" && Number.isInteger(v) && v >= 0;

/**
 * The list and how many more are no longer shown, or null when the answer is
 * no list at all. A bare array (an earlier program's answer) shows them all.
 */
export function readLeftOut(v: unknown): LeftOutList | null {
  if (Array.isArray(v)) return { messages: readEntries(v), notShown: 0 };
  if (!isObject(v) || !Array.isArray(v.messages) || !isCount(v.notShown)) return null;
  return { messages: readEntries(v.messages), notShown: v.notShown };
}

function readEntries(v: unknown[]): LeftOut[] {
  const out: LeftOut[] = [];
  for (const e of v) {
    if (!isObject(e)) continue;
    const { account, address, id, folder, uid, reason, at } = e;
    if (typeof account !== "string" || !isTextOrNull(address) || typeof id !== "string") continue;
    if (!isTextOrNull(folder) || !isUid(uid) || typeof reason !== "string" || typeof at !== "string") continue;
    out.push({ account, address, id, folder, uid, reason, at });
  }
  return out;
}

/** Where the message is: "ann@x.org · INBOX · UID 17", or the hosted mailbox and its id. */
export function whereLeftOut(m: LeftOut): string {
  const parts = [m.address ?? LEFT_OUT.hosted];
  if (m.folder !== null) parts.push(m.folder);
  parts.push(m.uid !== null ? LEFT_OUT.uid(m.uid) : m.id);
  return parts.join(" · ");
}
