// The evidence page of one obligation, opened from the Suggested list.
import type { Page } from "@playwright/test";
import { expect, test } from "./fixtures";
import { entry, ledgerWorld, lenses, openSuggested } from "./ledgerWorld";

const QUOTE = "send the signed lease";

function evidence(over: Record<string, unknown> = {}) {
  return {
    entry: {
      ...entry("a", { evidenceQuote: QUOTE, evidenceMessageId: "m2", owedBy: "you" }),
      dueAt: null,
      firstSeenAt: "2026-03-10T09:00:00Z",
      lastSeenAt: "2026-03-12T15:30:00Z",
      confidence: 0.8,
    },
    decisions: [
      { at: "2026-03-10T09:00:00Z", source: "system", verdict: "open", housekeeping: false, note: QUOTE },
      { at: "2026-03-11T09:00:00Z", source: "person", verdict: "done", housekeeping: false, note: null },
      { at: "2026-03-12T09:00:00Z", source: "system", verdict: "open", housekeeping: false, note: "[stale]  late" },
    ],
    chain: {
      title: "The lease",
      summary: "Ana wants the lease back.",
      extractedAt: "2026-03-12T10:00:00Z",
      extractedModel: "(starved)",
      extractedThroughAt: "2026-03-12T09:00:00Z",
    },
    messages: [
      { id: "m1", fromName: "Ana", fromEmail: "ana@x.com", receivedAt: "2026-03-10T08:00:00Z", subject: "Lease", snippet: "", body: "Here it is.", hasBody: true },
      { id: "m2", fromName: null, fromEmail: "ben@x.com", receivedAt: "2026-03-11T08:00:00Z", subject: "", snippet: "s", body: "İf you can, please Send the\nsigned   lease today.", hasBody: true },
      { id: "m3", fromName: "Ana", fromEmail: "ana@x.com", receivedAt: "2026-03-13T08:00:00Z", subject: null, snippet: null, body: "", hasBody: false },
    ],
    ...over,
  };
}

async function openEvidence(page: Page, url: string, shell: Parameters<typeof ledgerWorld>[0]) {
  await page.clock.install({ time: new Date("2026-03-14T09:00:00Z") });
  ledgerWorld(shell, { lenses: { theirs: [entry("a", { ballInCourt: "them" })] }, counts: { total: 1, suggestedTheirs: 1 } });
  await openSuggested(page, url, shell);
  await lenses(page).getByRole("button", { name: /^Their move/ }).click();
  await page.locator(".entry-open").click();
}

test("everything behind one obligation, and back to the same lens", async ({ page, app, shell }) => {
  shell.on("ledger_evidence", (c) => c.ok(evidence()));
  await openEvidence(page, app.url, shell);
  await expect(page.getByRole("heading", { level: 1 })).toHaveText("Action a");
  expect(shell.callsOf("ledger_evidence")[0].args).toEqual({ id: "a", limit: 200 });

  await expect(page.locator(".evidence-check")).toHaveText(
    "Found, word for word, in the message below — the same check that let this row exist, run again just now.",
  );
  await expect(page.locator(".evidence-check")).toHaveClass(/is-passed/);
  await expect(page.locator(".evidence-source .evidence-found")).toHaveText("Send the\nsigned   lease");
  await expect(page.locator(".evidence-source-head")).toHaveText("ben@x.com 11 Mar, 08:00");

  const lines = page.locator(".evidence-msg");
  await expect(lines.nth(1)).toHaveClass(/is-source/);
  await expect(lines.nth(1).locator(".evidence-msg-subject")).toHaveText("s");
  await expect(lines.nth(2).locator(".evidence-msg-subject")).toHaveText("(no subject)");
  await expect(lines.nth(2).locator(".evidence-after")).toHaveText("after Ovel last read this");
  await expect(page.locator(".evidence-after")).toHaveCount(1);

  await expect(page.locator(".decision-sentence")).toHaveText([
    "Ovel found this in the conversation.",
    "You marked this done.",
    "Ovel found it again after it had been closed.",
  ]);
  await expect(page.locator(".decision-note")).toHaveText(["late"]);
  await expect(page.locator(".evidence-how")).toContainText(
    "Ovel last read this conversation on 12 Mar, 10:00.It was shown everything up to 12 Mar, 09:00 — 1 message has arrived since, and this row does not account for it.",
  );
  await expect(page.locator(".evidence-how")).not.toContainText("starved");
  await page.getByRole("button", { name: "Identity" }).click();
  await expect(page.locator(".evidence-how")).toContainText("The model rated its own claim 0.80.");

  await expect(page.locator(".evidence-facts")).toContainText("Nobody in the conversation wrote a deadline.");
  await expect(page.locator(".evidence-facts")).toContainText("First 10 Mar, 09:00, last 12 Mar, 15:30");

  // A message opens in a dialog, its body highlighted; one without text says why.
  await lines.nth(2).click();
  await expect(page.getByRole("dialog")).toContainText(
    "This machine holds no text for this message — only its subject and who sent it. Its body has not been fetched yet, or the provider had none to give.",
  );
  await page.keyboard.press("Escape");
  await expect(page.getByRole("dialog")).toHaveCount(0);

  // A ruling reads the page again.
  shell.on("ledger_rule", (c) => c.ok(null));
  await page.locator(".evidence-acts").getByRole("button", { name: "Not mine" }).click();
  await expect.poll(() => shell.callsOf("ledger_evidence").length).toBe(2);
  expect(shell.callsOf("ledger_rule")[0].args).toEqual({ id: "a", verdict: "not_owed", note: null });

  await page.getByRole("button", { name: "← Suggested" }).click();
  await expect(lenses(page).getByRole("button", { name: /^Their move/ })).toHaveAttribute("aria-pressed", "true");
  await expect(page.locator(".entry")).toHaveCount(1);
});

// New mail re-keyed the conversation: its chain is new, with the watermark
// carried over and no time of reading, though a reading found the ask.
test("a conversation regrouped since it was read says so, not that it was never read", async ({ page, app, shell }) => {
  const e = evidence();
  shell.on("ledger_evidence", (c) =>
    c.ok({ ...e, chain: { ...e.chain, extractedAt: null, extractedModel: null, extractedThroughAt: "2026-03-13T08:00:00Z" } }),
  );
  await openEvidence(page, app.url, shell);
  await expect(page.locator(".evidence-how")).toContainText(
    "Ovel read this conversation on 12 Mar, 09:00, before new mail regrouped its messages: the record of that reading stayed with the conversation as it was grouped then.It was shown everything up to 13 Mar, 08:00 — the whole conversation as it stands.",
  );
  await expect(page.locator(".evidence-how")).not.toContainText("no record of reading");
});

test("an obligation gone from the ledger, and a quote from outside the conversation", async ({ page, app, shell }) => {
  shell.on("ledger_evidence", (c) => c.ok(null));
  await openEvidence(page, app.url, shell);
  await expect(page.locator(".evidence-gone")).toHaveText(
    "This obligation is no longer in the ledger. Erasing a conversation takes its obligations with it — nothing else here deletes one.",
  );

  await page.getByRole("button", { name: "← Suggested" }).click();
  const e = evidence();
  shell.on("ledger_evidence", (c) => c.ok({ ...e, entry: { ...e.entry, evidenceMessageId: "m9", standing: { verdict: "done", settledByPerson: true } } }));
  await page.locator(".entry-open").click();
  await expect(page.locator(".evidence-elsewhere")).toHaveText(
    "The message this quote came from is not in the conversation as this machine now holds it — id m9.",
  );
  await expect(page.locator(".evidence-check")).toHaveText(
    "This machine holds no text for that message, so the quote cannot be re-checked here. It was checked before the row was written.",
  );
  await expect(page.locator(".evidence-acts .act-swap")).toHaveText(["Reopen"]);
  await expect(page.locator(".evidence-facts")).toContainText("You marked this done.");

  // The source held, but without the quote.
  const m = e.messages.map((x) => (x.id === "m2" ? { ...x, body: "Nothing like it." } : x));
  shell.on("ledger_evidence", (c) => c.ok({ ...e, messages: m }));
  await page.getByRole("button", { name: "← Suggested" }).click();
  await page.locator(".entry-open").click();
  await expect(page.locator(".evidence-check")).toHaveText(/^Not found in the copy this machine holds\./);
  await expect(page.locator(".evidence-found")).toHaveCount(0);

  shell.on("ledger_evidence", (c) => c.err("the index is locked"));
  await page.getByRole("button", { name: "← Suggested" }).click();
  await page.locator(".entry-open").click();
  await expect(page.locator(".evidence-error")).toHaveText("the index is locked");
  await expect(page.locator(".evidence-gone")).toHaveCount(0);
});
