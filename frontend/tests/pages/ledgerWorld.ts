// The ledger the Suggested page tests read: entries by lens, counts, tally,
// guard window and prepared replies as the program answers them, and the
// way onto the Suggested page.
import type { Page } from "@playwright/test";
import type { StandIn } from "../support/standin";
import { expect } from "./fixtures";
import { openApp, SIGNED_IN } from "./sessions";

export const ACCOUNT = SIGNED_IN.account.org.id;

export function entry(id: string, over: Record<string, unknown> = {}) {
  return {
    id,
    actionText: `Action ${id}`,
    evidenceQuote: `Quote ${id}`,
    evidenceMessageId: `m-${id}`,
    evidenceSubject: `Subject ${id}`,
    chainTitle: null,
    ballInCourt: "me",
    dueRaw: null,
    dueTrust: null,
    addressed: "directly",
    standing: null,
    promotedTaskId: null,
    promotedBy: null,
    ...over,
  };
}

export const entries = (n: number, prefix = "e") => Array.from({ length: n }, (_, i) => entry(`${prefix}${i}`));

export interface Ledger {
  /** Entries per lens; a page is the slice the call names. */
  lenses?: Partial<Record<string, ReturnType<typeof entry>[]>>;
  counts?: Record<string, number>;
  tally?: unknown;
  guard?: unknown;
  drafts?: unknown;
}

/** Answers every ledger read from the world; later changes to it show on the next read. */
export function ledgerWorld(shell: StandIn, world: Ledger) {
  shell.on("ledger_page", (c) => {
    const all = world.lenses?.[String(c.args.view)] ?? [];
    const offset = Number(c.args.offset);
    c.ok(all.slice(offset, offset + Number(c.args.limit)));
  });
  shell.on("ledger_counts", (c) => c.ok(world.counts ?? {}));
  shell.on("ledger_tally", (c) => c.ok(world.tally ?? { accepted: 0, dropped: [] }));
  shell.on("ledger_guard_window", (c) => c.ok(world.guard ?? []));
  shell.on("prepared_list", (c) => c.ok(world.drafts ?? []));
  return world;
}

export const rail = (page: Page) => page.getByRole("navigation", { name: "Ovel" });

export async function openSuggested(page: Page, url: string, shell: StandIn, session: unknown = SIGNED_IN) {
  await openApp(page, url, shell, session);
  await rail(page).getByRole("button", { name: /^Suggested/ }).click();
  await expect(page.locator(".colscroll")).toHaveAttribute("data-view", "suggested");
}

export const lenses = (page: Page) => page.getByRole("navigation", { name: "Which suggestions" });
