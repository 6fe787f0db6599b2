// The Suggested page on the stand-in back end: lenses, paging, rulings,
// reading conversations, the tally and the prepared replies.
import { expect, test } from "./fixtures";
import { entries, entry, ledgerWorld, lenses, openSuggested, rail } from "./ledgerWorld";
import { LOCAL_ONLY, postsArrived } from "./sessions";

test("without an account one sentence and no command", async ({ page, app, shell }) => {
  ledgerWorld(shell, {});
  await openSuggested(page, app.url, shell, LOCAL_ONLY);
  await expect(page.locator(".suggested")).toHaveText(
    "Connect a mailbox and Ovel will read your conversations for what they ask of you, on this computer, with the model on this computer.",
  );
  await postsArrived(page, shell);
  expect(shell.callsOf("ledger_page")).toHaveLength(0);
  expect(shell.callsOf("ledger_tally")).toHaveLength(0);
  expect(shell.callsOf("ledger_guard_window")).toHaveLength(0);
});

test("a lens loads from the start, a ruling keeps what is shown, guard and drafts come after", async ({ page, app, shell }) => {
  const world = ledgerWorld(shell, {
    lenses: { mine: entries(73), theirs: [entry("t1", { ballInCourt: "them" })] },
    counts: { total: 80, suggested: 90, suggestedMine: 120, suggestedTheirs: 1, decided: 2 },
  });
  // The first guard window and draft list fail: nothing shows for them.
  shell.on("ledger_guard_window", (c) => c.err("no window"));
  shell.on("prepared_list", (c) => c.err("no drafts"));
  await openSuggested(page, app.url, shell);
  await expect(page.locator(".entry")).toHaveCount(50);
  await expect(lenses(page).getByRole("button")).toHaveText(["Your move 120", "Their move 1", "Everything 90", "Decided 2"]);
  await expect(lenses(page).getByRole("button", { name: /^Your move/ })).toHaveAttribute("aria-pressed", "true");
  expect(shell.callsOf("ledger_page").map((c) => c.args)).toEqual([{ account: "org-1", view: "mine", offset: 0, limit: 50 }]);
  await expect(page.locator(".suggested-error")).toHaveCount(0);
  await expect(page.locator(".prepared")).toHaveCount(0);

  await page.getByRole("button", { name: "Show 50 more" }).click();
  await expect(page.locator(".entry")).toHaveCount(73);
  await expect(page.locator(".suggested-more")).toHaveText("Showing 73 of 120. Show 47 more");

  ledgerWorld(shell, world);
  shell.on("ledger_rule", (c) => c.ok(null));
  const before = shell.callsOf("ledger_page").length;
  await page.locator(".entry").first().getByRole("button", { name: "Done" }).click();
  await expect(page.locator(".suggested-note")).toHaveText("Marked done.");
  expect(shell.callsOf("ledger_rule")[0].args).toEqual({ id: "e0", verdict: "done", note: null });
  expect(shell.callsOf("ledger_page")[before].args).toEqual({ account: "org-1", view: "mine", offset: 0, limit: 73 });

  await lenses(page).getByRole("button", { name: /^Their move/ }).click();
  await expect(page.locator(".entry")).toHaveCount(1);
  expect(shell.callsOf("ledger_page").at(-1)!.args).toEqual({ account: "org-1", view: "theirs", offset: 0, limit: 50 });
  await expect(page.locator(".entry-ball")).toHaveText("their move");

  // "Decided" toggles back to "Your move".
  await lenses(page).getByRole("button", { name: /^Decided/ }).click();
  await expect(page.locator(".suggested-empty")).toHaveText("Nothing decided yet.");
  await lenses(page).getByRole("button", { name: /^Decided/ }).click();
  await expect(lenses(page).getByRole("button", { name: /^Your move/ })).toHaveAttribute("aria-pressed", "true");
});

// The page's lenses are pills; its styles, loaded with it, leave the rail's
// own lenses as they were.
test("the lens pills stay on the page and off the rail", async ({ page, app, shell }) => {
  ledgerWorld(shell, { lenses: { mine: [entry("a")] }, counts: { total: 1, suggestedMine: 1 } });
  await openSuggested(page, app.url, shell);
  await expect(lenses(page).getByRole("button", { name: /^Your move/ })).toHaveCSS("border-top-width", "1px");
  for (const name of [/^Suggested/, /^Mail/]) {
    const lens = rail(page).getByRole("button", { name });
    await expect(lens).toHaveCSS("border-top-width", "0px");
    await expect(lens).toHaveCSS("padding-left", "0px");
  }
});

test("guard window and drafts wait for the three first answers", async ({ page, app, shell }) => {
  ledgerWorld(shell, { lenses: { mine: [entry("a")] }, counts: { total: 1, suggestedMine: 1 } });
  shell.off("ledger_tally");
  await openSuggested(page, app.url, shell);
  const tally = await shell.next("ledger_tally");
  await postsArrived(page, shell);
  expect(shell.callsOf("ledger_guard_window")).toHaveLength(0);
  expect(shell.callsOf("prepared_list")).toHaveLength(0);
  tally.ok({ accepted: 0, dropped: [] });
  await expect.poll(() => shell.callsOf("prepared_list").length).toBe(1);
  expect(shell.callsOf("ledger_guard_window")[0].args).toEqual({ account: "org-1", days: null });
});

test("a failing load keeps the entries and shows its text; a slow page of another lens is dropped", async ({ page, app, shell }) => {
  ledgerWorld(shell, { lenses: { mine: [entry("a")], all: [entry("b")] }, counts: { total: 2, suggestedMine: 1, suggested: 2 } });
  await openSuggested(page, app.url, shell);
  await expect(page.locator(".entry-action")).toHaveText(["Action a"]);

  shell.on("ledger_rule", (c) => c.ok(null));
  shell.on("ledger_counts", (c) => c.err("the index is busy"));
  await page.getByRole("button", { name: "Not mine" }).click();
  await expect(page.locator(".suggested-error")).toHaveText("the index is busy");
  await expect(page.locator(".entry-action")).toHaveText(["Action a"]);

  // A "Their move" page that answers after the switch to "Everything" does not land.
  shell.on("ledger_counts", (c) => c.ok({ total: 2, suggestedMine: 1, suggested: 2 }));
  shell.off("ledger_page");
  await lenses(page).getByRole("button", { name: /^Their move/ }).click();
  const slow = await shell.next("ledger_page");
  await lenses(page).getByRole("button", { name: /^Everything/ }).click();
  const fresh = await shell.next("ledger_page");
  fresh.ok([entry("b")]);
  await expect(page.locator(".entry-action")).toHaveText(["Action b"]);
  slow.ok([entry("late")]);
  await postsArrived(page, shell);
  await shell.delivered();
  await expect(page.locator(".entry-action")).toHaveText(["Action b"]);
});

test("paging skips what is shown and says how much is left", async ({ page, app, shell }) => {
  const list = entries(120);
  ledgerWorld(shell, { lenses: { mine: list }, counts: { total: 120, suggestedMine: 120 } });
  await openSuggested(page, app.url, shell);
  await expect(page.locator(".suggested-more")).toHaveText("Showing 50 of 120. Show 50 more");
  // The next page overlaps the first by one entry.
  shell.off("ledger_page");
  await page.getByRole("button", { name: "Show 50 more" }).click();
  const call = await shell.next("ledger_page");
  expect(call.args).toEqual({ account: "org-1", view: "mine", offset: 50, limit: 50 });
  await expect(page.locator(".suggested-more button")).toHaveText("Loading…");
  await expect(page.locator(".suggested-more button")).toBeDisabled();
  // The click scrolled the footer into view, and scroll anchoring can keep it
  // there while the rows come in; the footer in view asks for the next page by
  // itself. Back at the top the footer is out of view, so only this page comes.
  await page.locator(".entry").first().scrollIntoViewIfNeeded();
  call.ok(list.slice(49, 99));
  await expect(page.locator(".entry")).toHaveCount(99);
  await expect(page.locator(".suggested-more")).toHaveText("Showing 99 of 120. Show 21 more");
});

test("rows: their lines, the actions offered, and notes that stand 5 s", async ({ page, app, shell }) => {
  await page.clock.install({ time: new Date("2026-03-14T09:00:00Z") });
  ledgerWorld(shell, {
    lenses: {
      mine: [
        entry("a", { dueRaw: "3 May 2019", dueTrust: "too_old", addressed: "copied" }),
        entry("b", { promotedTaskId: "t9", promotedBy: "ovel", evidenceSubject: null, chainTitle: "Lease", ballInCourt: "shared" }),
        entry("c", { standing: { verdict: "done", settledByPerson: true } }),
      ],
    },
    counts: { total: 3, suggestedMine: 3, ovelAdded: 1, hidden: 2 },
  });
  await openSuggested(page, app.url, shell);
  const rows = page.locator(".entry");
  await expect(rows.nth(0).locator(".entry-meta")).toHaveText(
    "your moveSubject a3 May 2019 — too old to trust as a deadlineyou were copied, not asked",
  );
  await expect(rows.nth(1).locator(".entry-meta")).toHaveText("unclear whose moveLeaseOvel added this to your task list");
  await expect(rows.nth(2).locator(".entry-meta")).toHaveText("your moveSubject cyou marked this done");
  await expect(rows.nth(0).locator(".entry-acts .act-swap")).toHaveText(["Add as task", "Done", "Not mine"]);
  await expect(rows.nth(1).locator(".entry-acts .act-swap")).toHaveText(["Done", "Not mine"]);
  await expect(rows.nth(2).locator(".entry-acts .act-swap")).toHaveText(["Reopen"]);
  await expect(page.locator(".suggested-added")).toHaveText(
    "Ovel has put 1 ask from your mail on your task list. Each shows the email it came from, and you can undo it from the task.",
  );
  await expect(page.locator(".suggested-hidden")).toHaveText("2 not shown, by your choices.Change what Ovel files");

  shell.on("obligation_to_task", (c) => c.ok("t1"));
  shell.on("ledger_rule", (c) => c.ok(null));
  await rows.nth(0).getByRole("button", { name: "Add as task" }).click();
  await expect(page.locator(".suggested-note")).toHaveText("Added as a task. It is on your task list now.");
  expect(shell.callsOf("obligation_to_task")[0].args).toEqual({ id: "a" });
  await page.clock.runFor(3000);
  await rows.nth(2).getByRole("button", { name: "Reopen" }).click();
  await expect(page.locator(".suggested-note")).toHaveText("Reopened.");
  expect(shell.callsOf("ledger_rule")[0].args).toEqual({ id: "c", verdict: "open", note: null });
  await page.clock.runFor(3000);
  await expect(page.locator(".suggested-note")).toHaveText("Reopened.");
  await page.clock.runFor(2100);
  await expect(page.locator(".suggested-note")).toHaveText("");
});

test("signed out (local only), neither the intro nor any entry offers to make a task; the founder's own promise says so", async ({ page, app, shell }) => {
  ledgerWorld(shell, {
    lenses: {
      mine: [
        entry("a", { addressed: "no", evidenceFrom: "ann@example.com" }),
        entry("own", { addressed: "no", evidenceFrom: " Grace@Example.com" }),
      ],
    },
    counts: { total: 2, suggestedMine: 2 },
  });
  shell.on("index_identity", { account: "local-1", mailAccount: "mb-1", ownerEmails: ["grace@example.com"], mailbox: null });
  await openSuggested(page, app.url, shell, LOCAL_ONLY);
  await expect(page.locator(".suggested-promise")).toHaveText(
    "Ovel reads your mail on this computer and lists what it asks of you here, each with the sentence it came from. Mark one done, or say it isn’t yours. “Their move” is what others owe you.",
  );
  await expect(page.locator(".entry")).toHaveCount(2);
  await expect(page.getByRole("button", { name: "Add as task" })).toHaveCount(0);
  await expect(page.getByRole("button", { name: "Done" })).toHaveCount(2);
  await expect(page.locator(".entry-meta")).toHaveText(["your moveSubject anot addressed to you", "your moveSubject ownyour own promise"]);
});

test("reading conversations: progress, the report and its warnings", async ({ page, app, shell }) => {
  ledgerWorld(shell, { lenses: { mine: [] }, counts: { total: 0 } });
  await openSuggested(page, app.url, shell);
  await expect(page.locator(".suggested-empty")).toHaveText(/^Nothing read yet\./);
  const button = page.locator(".suggested-readbtn");
  await button.click();
  const call = await shell.next("index_triage");
  expect(call.args).toMatchObject({ limit: 15, modelName: null });
  await expect(button).toHaveText("reading your conversations…");
  await expect(button).toBeDisabled();
  call.send("onEvent", { kind: "started", chains: 3 });
  await expect(button).toHaveText("reading 3 conversations…");
  call.send("onEvent", { kind: "chain", title: "Q3 deck", done: 2, of: 3 });
  await expect(button).toHaveText("Q3 deck — 2 of 3");
  call.send("onEvent", { kind: "chain", title: null, done: 1, of: 3 });
  await expect(button).toHaveText("a conversation — 1 of 3");
  call.ok({ read: 5, kept: 1, claimed: 2, unreadable: 2, truncated: 1, model: "tiny", dropped: [["date", 1]] });
  await expect(button).toHaveText("Read my conversations");
  await expect(button).toBeEnabled();
  await expect(page.locator(".suggested-report p")).toHaveText([
    "read 5 conversations · kept 1 of 2 · 1 failed a check",
    "2 of 5 of those answers came back in a shape Ovel could not read — tiny is a poor fit for this. Try another model before believing the count above.",
    "1 of those conversations were cut short before the model saw them — its context window is too small for this. The answers above are about a fragment.",
  ]);

  shell.on("index_triage", (c) => c.err("no model is running"));
  await button.click();
  await expect(page.locator(".suggested-error")).toHaveText("no model is running");
  await expect(button).toHaveText("Read my conversations");
});

test("the tally footer", async ({ page, app, shell }) => {
  ledgerWorld(shell, {
    lenses: { mine: [entry("a")] },
    counts: { total: 1, suggestedMine: 1 },
    tally: { accepted: 4, dropped: [["shape", 2], ["gremlins", 1]] },
    guard: [{ model: "m1", accepted: 2, judged: 3 }, { model: "m2", accepted: 1, judged: 1 }],
  });
  await openSuggested(page, app.url, shell);
  await expect(page.locator(".suggested-tally > p")).toHaveText([
    "Ovel has considered 7 possible obligations and kept 4.",
    "Last fortnight: 67% of 3 kept by m1, 100% of 1 kept by m2.",
  ]);
  await expect(page.locator(".suggested-tally li")).toHaveText(["2 arrived malformed", "1 gremlins"]);
});

test("the tally is hidden at nothing kept and nothing dropped", async ({ page, app, shell }) => {
  ledgerWorld(shell, { lenses: { mine: [entry("a")] }, counts: { total: 1, suggestedMine: 1 } });
  await openSuggested(page, app.url, shell);
  await expect(page.locator(".entry")).toHaveCount(1);
  await expect(page.locator(".suggested-tally")).toHaveCount(0);
});

test("prepared replies: edit, save, copy, dismiss and their failures", async ({ page, app, shell, context }) => {
  await context.grantPermissions(["clipboard-read", "clipboard-write"]);
  const world = ledgerWorld(shell, {
    lenses: { mine: [entry("a")] },
    counts: { total: 1, suggestedMine: 1 },
    drafts: [
      { obligationId: "a", state: "prepared", toEmail: null, subject: null, body: "Hi,\nYes.\nA", reviewNote: "Check the date.", reason: null },
      { obligationId: "b", state: "invalidated", toEmail: "ben@x.com", subject: "Lease", body: "Sure", reviewNote: null, reason: "They wrote again." },
    ],
  });
  await openSuggested(page, app.url, shell);
  const replies = page.getByRole("region", { name: "Replies Ovel drafted" });
  const items = replies.locator(".reply");
  await expect(items.nth(0).locator(".reply-to")).toHaveText("To the sender");
  await expect(items.nth(0).locator(".reply-review")).toHaveText("Check the date.");
  await expect(items.nth(1).locator(".reply-to")).toHaveText("To ben@x.com · Lease");
  await expect(items.nth(1)).toHaveAttribute("data-moved", "true");
  await expect(items.nth(1).locator(".reply-reason")).toHaveText("They wrote again.");
  const box = page.getByRole("textbox", { name: "Reply to the sender" });
  await expect(box).toHaveAttribute("rows", "4");

  await items.nth(0).getByRole("button", { name: "Copy the reply" }).click();
  await expect(items.nth(0).locator(".reply-note")).toHaveText("Copied. Paste it into your reply.");
  expect(await page.evaluate(() => navigator.clipboard.readText())).toBe("Hi,\nYes.\nA");

  await box.fill("Hi,\nNo.");
  await expect(items.nth(0).getByRole("button", { name: "Copy the reply" })).toHaveCount(0);
  shell.on("prepared_edit", (c) => {
    (world.drafts as { body: string }[])[0].body = String(c.args.body);
    c.ok(null);
  });
  await items.nth(0).getByRole("button", { name: "Save my edit" }).click();
  await expect(items.nth(0).locator(".reply-note")).toHaveText("Saved. Ovel will not rewrite it.");
  expect(shell.callsOf("prepared_edit")[0].args).toEqual({ id: "a", subject: "", body: "Hi,\nNo." });
  await expect(items.nth(0).getByRole("button", { name: "Copy the reply" })).toBeEnabled();

  await box.fill("  ");
  shell.on("prepared_edit", (c) => c.err({ code: 7 }));
  await items.nth(0).getByRole("button", { name: "Save my edit" }).click();
  await expect(items.nth(0).locator(".reply-note")).toHaveText("That did not work. Try again.");
  await box.fill("Hi,\nNo.");
  await box.fill(" \n ");
  await box.fill("Hi,\nNo.");
  await expect(items.nth(0).getByRole("button", { name: "Copy the reply" })).toBeEnabled();

  shell.on("prepared_dismiss", (c) => c.err("that draft is gone"));
  await items.nth(1).getByRole("button", { name: "Dismiss" }).click();
  await expect(items.nth(1).locator(".reply-note")).toHaveText("that draft is gone");
  shell.on("prepared_dismiss", (c) => c.ok(null));
  await items.nth(1).getByRole("button", { name: "Dismiss" }).click();
  await expect(items.nth(1).locator(".reply-note")).toHaveText("Dismissed.");
  expect(shell.callsOf("prepared_dismiss").at(-1)!.args).toEqual({ id: "b" });
});

test("a blank reply cannot be copied", async ({ page, app, shell }) => {
  ledgerWorld(shell, {
    lenses: { mine: [] },
    counts: { total: 1 },
    drafts: [{ obligationId: "a", state: "prepared", toEmail: "a@x.com", subject: "S", body: "  ", reviewNote: null, reason: null }],
  });
  await openSuggested(page, app.url, shell);
  await expect(page.getByRole("button", { name: "Copy the reply" })).toBeDisabled();
  await expect(page.locator(".suggested-empty")).toHaveText("Nothing waiting on you. What Ovel was sure of is on your task list.");
});
