// The Memory page (the founder memory and the eras) and the Questions page
// on the stand-in back end.
import type { Page } from "@playwright/test";
import type { StandIn } from "../support/standin";
import { expect, test } from "./fixtures";
import { openApp, postsArrived, SIGNED_IN } from "./sessions";

const rail = (page: Page) => page.getByRole("navigation", { name: "Ovel" });

async function openView(page: Page, url: string, shell: StandIn, label: RegExp, view: string) {
  await page.clock.install({ time: new Date("2026-03-14T09:00:00Z") });
  await openApp(page, url, shell, SIGNED_IN);
  await rail(page).getByRole("button", { name: label }).click();
  await expect(page.locator(".colscroll")).toHaveAttribute("data-view", view);
}

const entry = (id: string, namespace: string, summary: string, updatedAt = "2026-03-10T10:00:00Z") => ({
  id,
  namespace,
  path: `${namespace}/${id}`,
  summary,
  state: "stated",
  settledByPerson: true,
  updatedAt,
  details: [],
});

const era = (id: string, over: Record<string, unknown> = {}) => ({
  id,
  kind: "phase",
  subject: `Subject ${id}`,
  title: `Era ${id}`,
  summary: null,
  startedAt: "2026-02-01T10:00:00Z",
  latestAt: "2026-03-10T10:00:00Z",
  endedAt: null,
  status: "current",
  truth: "inferred",
  conversations: 2,
  followsId: null,
  why: "its latest message was 10 Mar",
  ...over,
});

test.describe("memory", () => {
  test("the four groups in order, one entry open at a time, forgetting, and the way to Your data", async ({ page, app, shell }) => {
    let entries = [
      entry("p1", "preferences", "Short replies"),
      entry("x1", "projects", "A fifth namespace"),
      entry("y1", "you", "I run Ovel", "2025-12-01T10:00:00Z"),
      entry("pe1", "people", "Dana is my co-founder"),
    ];
    shell.on("memory_list", (c) => c.ok(entries));
    shell.on("eras_list", []);
    shell.on("memory_read", (c) =>
      c.ok(
        c.args.path === "you/y1"
          ? { ...entries[2], details: [{ detail: "Founded it in 2024", quote: "I started Ovel in 2024", origin: "person", at: "" }, { detail: "CEO", quote: null, origin: "person", at: "" }] }
          : null,
      ),
    );
    shell.on("memory_forget", (c) => {
      entries = entries.filter((e) => e.id !== c.args.id);
      c.ok(null);
    });
    await openView(page, app.url, shell, /^Memory/, "memory");

    await expect(page.locator(".page-title")).toHaveText("Memory");
    await expect(page.locator(".mem-known .mem-section-lead")).toHaveText("Only what you have told it. You can delete anything here, and it will be gone.");
    await expect(page.locator(".mem-group-head")).toHaveText(["you", "people", "preferences"]);
    await expect(page.getByText("A fifth namespace")).toHaveCount(0);
    const you = page.locator(".mem-entry", { hasText: "I run Ovel" });
    await expect(you).toHaveText("I run Ovel1 Dec 2025");
    await expect(page.locator(".mem-entry", { hasText: "Short replies" })).toHaveText("Short replies10 Mar");

    await you.click();
    await expect(you).toHaveAttribute("aria-expanded", "true");
    await expect(page.locator(".mem-detail")).toHaveText(["Founded it in 2024“I started Ovel in 2024”", "CEO"]);
    expect(shell.callsOf("memory_read").map((c) => c.args)).toEqual([{ path: "you/y1" }]);
    // Opening another closes the first; an entry read as none shows no details.
    const dana = page.locator(".mem-entry", { hasText: "Dana" });
    await dana.click();
    await expect(you).toHaveAttribute("aria-expanded", "false");
    await expect(dana).toHaveAttribute("aria-expanded", "true");
    await expect(page.locator(".mem-detail")).toHaveCount(0);
    await dana.click();
    await expect(dana).toHaveAttribute("aria-expanded", "false");

    const forget = page.locator(".mem-row", { hasText: "Dana" }).getByRole("button", { name: "Forget" });
    await expect(forget).toHaveAttribute("title", "Delete this from this machine");
    await forget.click();
    await expect(page.locator(".mem-group-head")).toHaveText(["you", "preferences"]);
    expect(shell.callsOf("memory_forget").map((c) => c.args)).toEqual([{ id: "pe1" }]);
    expect(shell.callsOf("memory_list")).toHaveLength(2);

    // A failed forget changes nothing.
    shell.on("memory_forget", (c) => c.err("database is locked"));
    await page.locator(".mem-row", { hasText: "Short replies" }).getByRole("button", { name: "Forget" }).click();
    await postsArrived(page, shell);
    await expect(page.locator(".mem-group-head")).toHaveText(["you", "preferences"]);
    expect(shell.callsOf("memory_list")).toHaveLength(2);

    await expect(page.locator(".memory-data")).toHaveText(
      "Your mail on this computer, what Ovel sends, and how to delete either are in Settings › Your data.",
    );
    await page.getByRole("button", { name: "Settings › Your data" }).click();
    const settings = page.getByRole("dialog", { name: "Settings" });
    await expect(settings).toBeVisible();
    await expect(settings.locator('[data-section="data"]').first()).toBeAttached();
  });

  test("the empty texts, and a failed read shows nothing for its part", async ({ page, app, shell }) => {
    shell.on("memory_list", []);
    shell.on("eras_list", []);
    await openView(page, app.url, shell, /^Memory/, "memory");
    await expect(page.locator(".mem-section-head")).toHaveText(["What Ovel knows about you", "Phases of your work"]);
    await expect(page.locator(".mem-empty")).toHaveText([
      "Nothing yet. Tell Ovel something about yourself, your people or how you like things done, in Chat, and it will keep it — in your words, and only what you state.",
      "Nothing yet. As conversations are summarised, Ovel places them into phases about once an hour, on this computer.",
    ]);
    await expect(page.getByText("What was happening on")).toHaveCount(0);

    shell.on("memory_list", (c) => c.err("no index"));
    shell.on("eras_list", (c) => c.err("no index"));
    await rail(page).getByRole("button", { name: /^The day/ }).click();
    await rail(page).getByRole("button", { name: /^Memory/ }).click();
    await expect(page.locator(".memory-data")).toBeVisible();
    await postsArrived(page, shell);
    await expect(page.locator(".mem-section-head")).toHaveCount(0);
  });
});

test.describe("eras", () => {
  test("groups, labels, an open era with its sources and rulings, renaming, and failures", async ({ page, app, shell }) => {
    let eras = [
      era("u", { status: "unknown", startedAt: null, latestAt: null, title: "Side project", conversations: 1, why: "none of its conversations carries a usable date" }),
      era("h", { status: "historical", endedAt: "2026-01-20T23:59:59Z", startedAt: null, title: "Seed round", truth: "confirmed", why: "you marked it ended on 20 Jan" }),
      era("c", { title: "Hiring", summary: "Interviews for the first engineer." }),
    ];
    shell.on("memory_list", []);
    shell.on("eras_list", (c) => c.ok(eras));
    shell.on("eras_sources", (c) =>
      c.ok(
        c.args.id === "c"
          ? [
              { chainId: "k1", title: "Interview: Sam", firstMessageAt: "2026-03-02T09:00:00Z", lastMessageAt: "2026-03-02T17:00:00Z", messageCount: 3 },
              { chainId: "k2", title: null, firstMessageAt: null, lastMessageAt: null, messageCount: 1 },
            ]
          : [],
      ),
    );
    shell.on("era_rule", (c) => {
      if (c.args.action === "rename") eras = eras.map((e) => (e.id === c.args.id ? { ...e, title: String(c.args.note) } : e));
      c.ok(null);
    });
    await openView(page, app.url, shell, /^Memory/, "memory");

    await expect(page.locator(".era-group .mem-group-head")).toHaveText(["Now", "Before", "Dates unknown"]);
    await expect(page.locator(".era-head")).toHaveText(["Hiringsince 1 Feb", "Seed roundstart unknown – 20 Jan", "Side projectdates unknown"]);
    await expect(page.locator(".era-line")).toHaveText([
      "Subject c2 conversationsOvel’s guess",
      "Subject h2 conversationsConfirmed by you",
      "Subject u1 conversationOvel’s guess",
    ]);
    await expect(page.locator(".era-truth.is-confirmed")).toHaveText("Confirmed by you");

    const hiring = page.locator(".era", { hasText: "Hiring" });
    await hiring.locator(".era-head").click();
    await expect(hiring.locator(".era-head")).toHaveAttribute("aria-expanded", "true");
    await expect(hiring.locator(".era-why")).toHaveText("Current: its latest message was 10 Mar.");
    await expect(hiring.locator(".era-summary")).toHaveText("Interviews for the first engineer.");
    await expect(hiring.locator(".era-source")).toHaveText(["Interview: Sam2 Mar", "(no subject)date unknown"]);
    await expect(hiring.locator(".era-act")).toHaveText(["Confirm", "Rename", "It has ended", "Not right"]);

    // The confirmed, ended one: no Confirm, and Reopen.
    const seed = page.locator(".era", { hasText: "Seed round" });
    await seed.locator(".era-head").click();
    await expect(hiring.locator(".era-open")).toHaveCount(0);
    await expect(seed.locator(".era-why")).toHaveText("Past: you marked it ended on 20 Jan.");
    await expect(seed.locator(".era-act")).toHaveText(["Rename", "Reopen", "Not right"]);
    await seed.getByRole("button", { name: "Reopen" }).click();
    await expect.poll(() => shell.callsOf("era_rule").map((c) => c.args)).toEqual([{ id: "h", action: "reopen", note: null }]);
    await expect.poll(() => shell.callsOf("eras_list").length).toBe(2);

    await hiring.locator(".era-head").click();
    await hiring.getByRole("button", { name: "Rename" }).click();
    const field = hiring.getByRole("textbox", { name: "New name" });
    await expect(field).toBeFocused();
    await expect(field).toHaveValue("Hiring");
    await field.fill("Hiring the first engineer");
    await field.press("Enter");
    await expect(page.locator(".era-title").first()).toHaveText("Hiring the first engineer");
    await expect(page.locator(".era-rename")).toHaveCount(0);
    expect(shell.callsOf("era_rule")[1].args).toEqual({ id: "c", action: "rename", note: "Hiring the first engineer" });

    for (const [label, action] of [["Confirm", "confirm"], ["It has ended", "end"], ["Not right", "reject"]]) {
      await page.locator(".era.is-open").getByRole("button", { name: label }).click();
      await expect.poll(() => shell.callsOf("era_rule").at(-1)?.args).toEqual({ id: "c", action, note: null });
    }

    // A refusal in words shows them; any other failure the fixed sentence; Cancel leaves the name.
    shell.on("era_rule", (c) => c.err("a new name is needed"));
    await page.locator(".era.is-open").getByRole("button", { name: "Rename" }).click();
    await page.getByRole("textbox", { name: "New name" }).fill(" ");
    await page.getByRole("button", { name: "Save" }).click();
    await expect(page.locator(".era-failure")).toHaveText("a new name is needed");
    await expect(page.getByRole("textbox", { name: "New name" })).toBeVisible();
    shell.on("era_rule", (c) => c.err({ kind: "Other", message: "x" }));
    await page.getByRole("button", { name: "Save" }).click();
    await expect(page.locator(".era-failure")).toHaveText("That did not save. Nothing changed.");
    await page.getByRole("button", { name: "Cancel" }).click();
    await expect(page.locator(".era.is-open .era-act")).toHaveText(["Confirm", "Rename", "It has ended", "Not right"]);
  });

  test("what was happening on a day", async ({ page, app, shell }) => {
    const eras = [era("c", { title: "Hiring" }), era("s", { title: "Side project", status: "unknown", startedAt: null, latestAt: null })];
    shell.on("memory_list", []);
    shell.on("eras_list", eras);
    shell.on("eras_as_of", (c) =>
      c.ok(
        c.args.at === "2026-02-10"
          ? { applied: [eras[0]], uncertain: [eras[1], { ...eras[1], title: "Board" }] }
          : c.args.at === "2026-01-01"
            ? { applied: [], uncertain: [] }
            : null,
      ),
    );
    await openView(page, app.url, shell, /^Memory/, "memory");
    const day = page.getByLabel("What was happening on");
    await day.fill("2026-02-10");
    await expect(page.locator(".era-asof-list li")).toHaveText(["Hiringsince 1 Feb"]);
    await expect(page.locator(".era-asof-unknown")).toHaveText("Can’t place, because a date is unknown: Side project, Board");
    expect(shell.callsOf("eras_as_of").map((c) => c.args)).toEqual([{ at: "2026-02-10" }]);
    await day.fill("2026-01-01");
    await expect(page.locator(".era-asof-none")).toHaveText("Nothing the mail can place on that day.");
    await expect(page.locator(".era-asof-unknown")).toHaveCount(0);
    await day.fill("");
    await expect(page.locator(".era-asof-answer")).toHaveCount(0);
    shell.on("eras_as_of", (c) => c.err("not a time: x"));
    await day.fill("2026-03-01");
    await postsArrived(page, shell);
    await expect(page.locator(".era-asof-answer")).toHaveCount(0);
  });
});

test.describe("questions", () => {
  const gaps = () => [
    { id: "g1", subject: "dana@partner.example", question: "Who is Dana Reyes?", attempts: null, createdAt: "", updatedAt: "" },
    { id: "g2", subject: null, question: "Who keeps writing from board.example?", attempts: null, createdAt: "", updatedAt: "" },
  ];

  test("answering, dismissing, and the look-up's notes, each telling the frame", async ({ page, app, shell }) => {
    let open = gaps();
    shell.on("gap_count", (c) => c.ok(open.length));
    shell.on("gaps_open", (c) => c.ok(open));
    shell.on("gap_answer", (c) => {
      open = open.filter((g) => g.id !== c.args.gapId);
      c.ok(null);
    });
    await openView(page, app.url, shell, /^Questions/, "gaps");
    await expect(page.locator(".page-title")).toHaveText("Questions");
    const dana = page.getByRole("textbox", { name: "Who is Dana Reyes?" });
    const board = page.getByRole("textbox", { name: "Who keeps writing from board.example?" });
    await expect(dana).toHaveAttribute("placeholder", "Who are they to you?");
    const rememberDana = page.locator(".question", { hasText: "Dana" }).getByRole("button", { name: "Remember" });
    await expect(rememberDana).toBeDisabled();
    await dana.fill("   ");
    await expect(rememberDana).toBeDisabled();
    // Each question keeps its own answer.
    await board.fill("  Our lead investor ");
    await dana.fill(" My co-founder ");
    await expect(board).toHaveValue("  Our lead investor ");
    const counted = shell.callsOf("gap_count").length;
    await board.press("Enter");
    await expect(page.locator(".question")).toHaveCount(1);
    expect(shell.callsOf("gap_answer").map((c) => c.args)).toEqual([
      { gapId: "g2", namespace: "people", path: "Our lead investor", summary: "Our lead investor", detail: null },
    ]);
    await expect.poll(() => shell.callsOf("gap_count").length).toBe(counted + 1);
    await expect(dana).toHaveValue(" My co-founder ");
    await rememberDana.click();
    await expect(page.locator(".questions-none")).toHaveText(
      "No open questions. When someone keeps coming up in your mail that Ovel knows nothing about, it will ask here.",
    );
    expect(shell.callsOf("gap_answer")[1].args).toEqual({ gapId: "g1", namespace: "people", path: "dana@partner.example", summary: "My co-founder", detail: null });

    // A failed answer keeps the text and the question.
    open = gaps();
    shell.on("gap_answer", (c) => c.err("no founder is signed in"));
    shell.on("gaps_generate", { considered: 2, alreadyKnown: 0, raised: 2 });
    await page.getByRole("button", { name: "Look for people I haven't mentioned" }).click();
    await expect(page.locator(".question")).toHaveCount(2);
    await dana.fill("Co-founder");
    await dana.press("Enter");
    await postsArrived(page, shell);
    await expect(dana).toHaveValue("Co-founder");
    await expect(page.locator(".question")).toHaveCount(2);

    shell.on("gap_dismiss", (c) => {
      open = open.filter((g) => g.id !== c.args.id);
      c.ok(null);
    });
    const before = shell.callsOf("gap_count").length;
    await page.locator(".question", { hasText: "board.example" }).getByRole("button", { name: "Don't ask" }).click();
    await expect(page.locator(".question")).toHaveCount(1);
    expect(shell.callsOf("gap_dismiss").map((c) => c.args)).toEqual([{ id: "g2" }]);
    await expect.poll(() => shell.callsOf("gap_count").length).toBe(before + 1);
  });

  test("the look-up says how many it raised, and its failure", async ({ page, app, shell }) => {
    shell.on("gap_count", 1);
    shell.on("gaps_open", [gaps()[0]]);
    await openView(page, app.url, shell, /^Questions/, "gaps");
    const look = page.getByRole("button", { name: "Look for people I haven't mentioned" });
    for (const [answer, note] of [
      [{ considered: 4, alreadyKnown: 3, raised: 1 }, "1 person to ask about."],
      [{ considered: 9, alreadyKnown: 1, raised: 3 }, "3 people to ask about."],
      [{ considered: 2, alreadyKnown: 2, raised: 0 }, "No one new — Ovel already knows everyone who keeps coming up."],
    ] as const) {
      const call = shell.next("gaps_generate");
      await look.click();
      const c = await call;
      await expect(page.getByRole("button", { name: "Looking…" })).toBeDisabled();
      c.ok(answer);
      await expect(page.locator(".questions-note")).toHaveText(note);
    }
    shell.on("gaps_generate", (c) => c.err("no founder is signed in"));
    await look.click();
    await expect(page.locator(".questions-note")).toHaveText("no founder is signed in");
  });
});
