// The senders whose remote images always load, kept across sessions. The
// list lives in local storage under "ovel.mail.imagesAlwaysFrom" (stored
// with the prefix twice, as "ovel.ovel.mail.imagesAlwaysFrom"), a JSON array
// of addresses trimmed and lower-cased. Every reader on the page sees a
// change at once.
import { useSyncExternalStore } from "react";
import { readStored, writeStored } from "./storage";

const NAME = "ovel.mail.imagesAlwaysFrom";
const watchers = new Set<() => void>();

/** An address as the list keeps it: trimmed and lower-cased. */
export function addressKey(address: string | null | undefined): string {
  return (address ?? "").trim().toLowerCase();
}

/** The stored list, cleaned; anything that is not a list of texts reads as empty. */
export function imagesAlwaysFrom(): string[] {
  const stored = readStored<unknown>(NAME, []);
  const list = Array.isArray(stored) ? stored.filter((a): a is string => typeof a === "string").map(addressKey) : [];
  return list.filter((a, i) => a !== "" && list.indexOf(a) === i);
}

function write(list: readonly string[]) {
  writeStored(NAME, list);
  for (const w of [...watchers]) w();
}

export function alwaysLoadFrom(address: string): void {
  const key = addressKey(address);
  const list = imagesAlwaysFrom();
  if (key && !list.includes(key)) write([...list, key]);
}

export function stopLoadingFrom(address: string): void {
  const key = addressKey(address);
  const list = imagesAlwaysFrom();
  if (list.includes(key)) write(list.filter((a) => a !== key));
}

// The snapshot is the list's text, which compares by value between reads.
const snapshot = () => JSON.stringify(imagesAlwaysFrom());

/** Whether the sender's images always load; follows every change made on the page. */
export function useImagesAlways(address: string | null | undefined): boolean {
  const text = useSyncExternalStore(
    (onChange) => {
      watchers.add(onChange);
      return () => watchers.delete(onChange);
    },
    snapshot,
    snapshot,
  );
  const key = addressKey(address);
  return key !== "" && (JSON.parse(text) as string[]).includes(key);
}
