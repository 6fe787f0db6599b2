// The note the agents page shows after a sync with the cloud.
import type { SyncedAgents } from "../ipc/agents";

export function syncNote(r: SyncedAgents): string {
  const parts: string[] = [];
  const add = (n: number | undefined, words: string) => {
    if (typeof n === "number" && n > 0) parts.push(`${n} ${words}`);
  };
  add(r.pushed, "sent to Ovel");
  add(r.updated, "edit(s) pushed");
  add(r.pulled, "brought down");
  add(r.alreadyThere, "already there");
  add(r.notOurs, "belong to Ovel's own loop");
  for (const line of Array.isArray(r.trouble) ? r.trouble : []) parts.push(line);
  return parts.length ? parts.join(" · ") : "Nothing to sync.";
}
