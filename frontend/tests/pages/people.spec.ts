// The People page on the stand-in back end: every page of the contact book,
// the bands, the search and the automated switch, the orbit, the index and
// the dossier.
import type { Page, Route } from "@playwright/test";
import type { StandIn } from "../support/standin";
import { expect, test } from "./fixtures";
import { lightness } from "./contrast";
import { settled } from "./seen";
import { LOCAL_ONLY, openApp, SIGNED_IN } from "./sessions";

const NOW = new Date("2026-03-14T09:00:00Z");
const ago = (days: number) => new Date(NOW.getTime() - days * 86_400_000).toISOString();
const WITH_CONTACTS = {
  ...SIGNED_IN,
  account: { ...SIGNED_IN.account, scopes: [...SIGNED_IN.account.scopes, "ovel.contacts.read"] },
};

const contact = (id: string, name: string, over: Record<string, unknown> = {}) => ({
  id,
  name,
  email: `${id}@example.com`,
  role: "Engineer",
  company: "Acme",
  relationship_strength: "strong",
  last_interaction_at: ago(2),
  created_at: ago(300),
  source: "email",
  enrichment_status: "completed",
  email_count: 12,
  headline: null,
  ...over,
});

const BOOK = [
  contact("ana", "Ana Lee", { last_interaction_at: ago(21), email_count: 40 }),
  contact("bo", "Bo Chen", { relationship_strength: "medium", email_count: null }),
  contact("cy", "Cy", { relationship_strength: "weak", company: "Independent", role: "", last_interaction_at: ago(80) }),
  contact("di", "Di Park", { relationship_strength: "friendly", company: "Stealth", last_interaction_at: null, created_at: ago(1) }),
  contact("bot", "Billing", { relationship_strength: "automated", company: "Acme" }),
];

async function openPeople(page: Page, url: string, shell: StandIn, book = BOOK) {
  shell.on("contacts", (c) =>
    c.ok(c.args.cursor === "p2" ? { contacts: book.slice(3), next_cursor: null } : { contacts: book.slice(0, 3), next_cursor: "p2" }),
  );
  await page.clock.install({ time: NOW });
  await openApp(page, url, shell, WITH_CONTACTS);
  await page.getByRole("navigation", { name: "Ovel" }).getByRole("button", { name: /^People/ }).click();
  await expect(page.locator(".colscroll")).toHaveAttribute("data-view", "contacts");
}

const band = (page: Page, name: string) => page.getByRole("button", { name: new RegExp(`^${name} \\d+$`) });

test.describe("with reduced motion", () => {
  test.use({ reducedMotion: "reduce" });

  test("every page, the bands, the search and the automated switch", async ({ page, app, shell }) => {
    await openPeople(page, app.url, shell);
    await expect(page.locator(".contacts-count")).toHaveText("4 people · 2 quiet");
    expect(shell.callsOf("contacts").map((c) => c.args)).toEqual([
      { limit: 100, cursor: null },
      { limit: 100, cursor: "p2" },
    ]);
    await expect(page.locator(".contacts-band")).toHaveText(["All 4", "Strong 1", "Medium 1", "Weak 1", "New 1"]);
    await expect(band(page, "All")).toHaveAttribute("aria-pressed", "true");
    await expect(page.locator(".contacts-automated")).toHaveText("1 automated · show automated");
    await expect(page.getByRole("button", { name: /^Billing,/ })).toHaveCount(0);

    await page.getByRole("button", { name: "show automated" }).click();
    await expect(page.locator(".contacts-automated")).toHaveText("1 automated shown · hide them");
    await expect(page.locator(".contacts-band").first()).toHaveText("All 5");
    await expect(page.locator(".contacts-count")).toHaveText("5 people · 2 quiet");
    // In the outermost ring: beyond the weak ring's outer edge.
    const svg = page.getByRole("application", { name: "Contact orbit" });
    await expect(svg).toHaveAttribute("data-settled", "true");
    const distance = await page.evaluate(() => {
      const node = document.querySelector('.orbit-node[data-id="bot"]')!;
      const ring = document.querySelector(".orbit-ring.is-weak")!;
      const m = /translate\(([-\d.e]+),([-\d.e]+)\)/.exec(node.getAttribute("transform")!)!;
      const [x, y, cx, cy] = [Number(m[1]), Number(m[2]), Number(ring.getAttribute("cx")), Number(ring.getAttribute("cy"))];
      return { d: Math.hypot(x - cx, y - cy), weak: Number(ring.getAttribute("r")) };
    });
    expect(distance.d).toBeGreaterThan(distance.weak);
    await page.getByRole("button", { name: "hide them" }).click();

    // Band counts stay those before band and search.
    await band(page, "Strong").click();
    await expect(page.locator(".contacts-count")).toHaveText("1 people · 1 quiet");
    await page.getByRole("searchbox", { name: "Search contacts" }).fill("bo");
    await expect(page.locator(".contacts-none")).toHaveText("Nobody here matches “bo”.");
    await expect(page.locator(".contacts-band")).toHaveText(["All 4", "Strong 1", "Medium 1", "Weak 1", "New 1"]);
    await page.getByRole("searchbox", { name: "Search contacts" }).fill("");
    await band(page, "New").click();
    await page.getByRole("searchbox", { name: "Search contacts" }).fill("acme");
    await expect(page.locator(".contacts-none")).toHaveText("Nobody here matches “acme”.");
    await page.getByRole("searchbox", { name: "Search contacts" }).fill("");
    await expect(page.locator(".contacts-count")).toHaveText("1 people");
    await page.getByRole("button", { name: "show automated" }).click();
    await band(page, "Weak").click();
    await page.getByRole("searchbox", { name: "Search contacts" }).fill("BILLING");
    await expect(page.locator(".contacts-none")).toHaveText("Nobody here matches “BILLING”.");
  });

  test("the orbit: settled at once, halos, labels, links, dragging, and the dossier", async ({ page, app, shell }) => {
    await openPeople(page, app.url, shell);
    const svg = page.getByRole("application", { name: "Contact orbit" });
    await expect(svg).toHaveAttribute("data-ticks", "220");
    await expect(svg).toHaveAttribute("data-settled", "true");
    await expect(page.locator(".orbit-ring")).toHaveCount(4);
    await expect(page.locator(".orbit-you text")).toHaveText("YOU");
    await expect(page.locator(".orbit-legend li")).toHaveText(["Inner ring — strong", "Outer ring — new", "Halo — gone quiet", "Line — they have met"]);

    const ana = page.getByRole("button", { name: "Ana Lee, strong, gone quiet, last touch 3w" });
    await expect(ana.locator(".orbit-halo")).toHaveCount(1);
    await expect(page.getByRole("button", { name: "Bo Chen, medium, last touch 2d" }).locator(".orbit-halo")).toHaveCount(0);
    await expect(page.getByRole("button", { name: "Cy, weak, gone quiet, last touch 3mo" })).toBeVisible();
    await expect(page.getByRole("button", { name: "Di Park, new, last touch 1d" })).toBeVisible();
    await expect(page.locator('.orbit-node[data-id="bo"] .orbit-dot')).toHaveAttribute("r", "11");
    await expect(ana.locator(".orbit-initials")).toHaveText("AL");
    // Ana and Bo of Acme are linked; Cy of Independent and Di of Stealth are not.
    await expect(page.locator(".orbit-link")).toHaveCount(1);

    await ana.hover();
    await expect(page.getByRole("tooltip")).toHaveText("Ana LeeEngineer · Acme · 3w");
    await expect(page.locator(".orbit-link.is-lit")).toHaveCount(1);
    await expect(page.locator('.orbit-node[data-id="bo"]')).toHaveClass(/is-linked/);

    const box = (await ana.boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2 + 30, box.y + box.height / 2 + 20, { steps: 4 });
    await expect(ana).toHaveAttribute("data-pinned", "true");
    await page.mouse.up();
    await expect(ana).not.toHaveAttribute("data-pinned", /.*/);

    await expect(page.locator(".dossier-none")).toHaveText("No one selected");
    const detail = shell.next("contact");
    await ana.focus();
    await page.keyboard.press("Enter");
    await expect(page.locator(".dossier-name")).toHaveText("Ana Lee");
    await expect(page.locator(".dossier-eyebrow")).toHaveText("The thread");
    await expect(page.locator(".dossier-role")).toHaveText("Engineer · Acme");
    await expect(page.locator(".dossier-facts")).toHaveText("Last touch3w · quietSourceemailTouches—Enrichmentenriched");
    const c = await detail;
    expect(c.args).toEqual({ id: "ana" });
    c.ok({ id: "ana", notes: "  Met at the offsite. ", stats: { email_count: 41 } });
    await expect(page.locator(".dossier-touches")).toHaveText("41");
    await expect(page.locator(".dossier-notes")).toHaveText("Met at the offsite.");

    shell.on("contact", (c) => c.err({ kind: "Other", message: "" }));
    await page.getByRole("button", { name: /^Bo Chen,/ }).click();
    await expect(page.locator(".dossier-error")).toHaveText("Ovel could not open this person.");
    await expect(page.locator(".dossier-touches")).toHaveText("—");
    await expect(page.locator(".dossier-notes")).toHaveCount(0);
    shell.on("contact", (c) => c.err({ kind: "NotFound", message: "That contact is gone." }));
    await page.getByRole("button", { name: /^Cy,/ }).click();
    await expect(page.locator(".dossier-error")).toHaveText("That contact is gone.");
  });

  test("a crowd is laid out on a worker and drawn where the page's own thread would place it", async ({ page, app, shell }) => {
    const strengths = ["strong", "medium", "weak", "friendly"];
    const crowd = Array.from({ length: 160 }, (_, i) =>
      contact(`p${i}`, `Person ${i}`, {
        relationship_strength: strengths[i % 4],
        company: `Firm ${i % 30}`,
        last_interaction_at: ago((i * 7) % 90),
        email_count: i % 6 ? i : null,
      }),
    );
    const places = async () => {
      const svg = page.getByRole("application", { name: "Contact orbit" });
      await expect(svg).toHaveAttribute("data-settled", "true");
      await expect(svg).toHaveAttribute("data-ticks", "220");
      await expect(svg).not.toHaveAttribute("data-placing", /.*/);
      await expect(page.getByRole("button", { name: /^Person 7,/ })).toBeVisible();
      return page.evaluate(() => [...document.querySelectorAll(".orbit-node")].map((n) => n.getAttribute("transform")!));
    };
    const ringOf = async (placed: string[], strength: number) => {
      const ring = page.locator(".orbit-ring").first();
      const [cx, cy] = [Number(await ring.getAttribute("cx")), Number(await ring.getAttribute("cy"))];
      const cut = placed.filter((_, i) => i % 4 === strength).map((t) => /translate\(([-\d.e]+),([-\d.e]+)\)/.exec(t)!);
      return cut.reduce((sum, m) => sum + Math.hypot(Number(m[1]) - cx, Number(m[2]) - cy), 0) / cut.length;
    };
    // Whether the people were ever held back while a worker laid them out.
    await page.addInitScript(() => {
      new MutationObserver(() => {
        if (document.querySelector("svg[data-placing]")) (window as unknown as { placing: boolean }).placing = true;
      }).observe(document, { attributes: true, subtree: true, attributeFilter: ["data-placing"] });
    });

    await openPeople(page, app.url, shell, crowd);
    const onWorker = await places();
    expect(await page.evaluate(() => (window as unknown as { placing?: boolean }).placing)).toBe(true);
    expect(onWorker).toHaveLength(160);
    const rings = [];
    for (const k of [0, 1, 2, 3]) rings.push(await ringOf(onWorker, k));
    expect(rings).toEqual([...rings].sort((a, b) => a - b));

    // Without its worker the page settles the orbit itself, and without its
    // compiled loop the worker runs the script one, to the same places:
    // whether the file is refused or never comes.
    const withholds: [string, RegExp, (route: Route) => Promise<void> | void][] = [
      ["worker refused", /layout\.worker/, (route) => route.abort()],
      ["worker never served", /layout\.worker/, () => {}],
      ["module refused", /settle-[^/]*\.wasm/, (route) => route.abort()],
      ["module never served", /settle-[^/]*\.wasm/, () => {}],
    ];
    for (const [how, file, withhold] of withholds) {
      let asked = false;
      await page.route(file, (route) => ((asked = true), withhold(route)));
      await page.reload();
      await page.getByRole("navigation", { name: "Ovel" }).getByRole("button", { name: /^People/ }).click();
      expect(await places(), how).toEqual(onWorker);
      expect(asked, how).toBe(true);
      await page.unrouteAll({ behavior: "ignoreErrors" });
    }
  });
});

test("the index lens, kept between visits", async ({ page, app, shell }) => {
  await openPeople(page, app.url, shell);
  await page.getByRole("tab", { name: "02 · The Index" }).click();
  await expect(page.locator(".contacts")).toHaveAttribute("data-lens", "index");
  expect(await page.evaluate(() => localStorage.getItem("ovel.contacts.lens"))).toBe("index");
  await expect(page.locator(".index-group-head")).toHaveText(["C", "L", "P"]);
  await expect(page.locator(".index-name")).toHaveText(["Chen, Bo", "Cy", "Lee, Ana", "Park, Di"]);
  await expect(page.locator(".index-count")).toHaveText(["", "12", "40", "new"]);
  await expect(page.locator(".index-count")).toHaveClass([/is-plain/, /is-plain/, /is-quiet/, /is-new/]);
  await expect(page.locator(".index-role").first()).toHaveText("Engineer · Acme");
  const letters = page.getByRole("navigation", { name: "Jump to letter" });
  await expect(letters.getByRole("button")).toHaveCount(26);
  await expect(letters.getByRole("button", { name: "Jump to A" })).toBeDisabled();
  await letters.getByRole("button", { name: "Jump to P" }).click();
  await expect(page.locator("#letter-P")).toHaveClass(/is-landed/);
  await page.clock.runFor(1600);
  await expect(page.locator("#letter-P")).not.toHaveClass(/is-landed/);
  await expect(page.locator(".index-footnote")).toHaveText(
    "Counts are how many times you have spoken. A count in the time accent has gone quiet for its strength; “new” means Ovel has seen them once.",
  );

  await page.reload();
  await page.getByRole("navigation", { name: "Ovel" }).getByRole("button", { name: /^People/ }).click();
  await expect(page.getByRole("tab", { name: "02 · The Index" })).toHaveAttribute("aria-selected", "true");
  await page.getByRole("tab", { name: "01 · Orbit" }).click();
  expect(await page.evaluate(() => localStorage.getItem("ovel.contacts.lens"))).toBe("orbit");
  await expect(page.getByRole("application", { name: "Contact orbit" })).toBeVisible();
});

test("reading, the empty book, and a band with nobody in it", async ({ page, app, shell }) => {
  await page.clock.install({ time: NOW });
  await openApp(page, app.url, shell, WITH_CONTACTS);
  const first = shell.next("contacts");
  await page.getByRole("navigation", { name: "Ovel" }).getByRole("button", { name: /^People/ }).click();
  await expect(page.locator(".contacts-reading")).toHaveText("Reading the people you know…");
  (await first).ok({ contacts: [], next_cursor: null });
  await expect(page.locator(".notice-lead")).toHaveText("Ovel has not met anyone yet. People appear as your mail does.");
  await expect(page.locator(".contacts-reading")).toHaveCount(0);

  shell.on("contacts", { contacts: [contact("ana", "Ana Lee")], next_cursor: null });
  await page.reload();
  await page.getByRole("navigation", { name: "Ovel" }).getByRole("button", { name: /^People/ }).click();
  await band(page, "Weak").click();
  await expect(page.locator(".contacts-none")).toHaveText(
    "Nobody at this range. Everyone Ovel has seen is behind one of the other bands.",
  );
});

// Each block of the page lies on a soft ground that fades past its edges; the
// next block's must not be laid over the last line of the one above it.
test("the notice's last line reads as its first does, on its own ground, once the page has risen", async ({ page, app, shell }) => {
  await page.clock.install({ time: new Date("2026-03-18T18:00:00Z") });
  await openApp(page, app.url, shell, LOCAL_ONLY);
  await page.getByRole("navigation", { name: "Ovel" }).getByRole("button", { name: /^People/ }).click();
  const why = page.locator(".contacts .notice-why");
  await expect(why).toBeVisible();
  await settled(page);
  const lines = await why.evaluate((el) => {
    const range = document.createRange();
    range.selectNodeContents(el);
    return [...range.getClientRects()].filter((r) => r.width > 40).map((r) => ({ x: r.left, y: r.top, w: r.width, h: r.height }));
  });
  expect(lines.length).toBeGreaterThanOrEqual(2);
  const [first, last] = [lines[0], lines[lines.length - 1]];
  const seen = async (box: (typeof lines)[number]) => (await lightness(page, [box])).inside.range;
  const [a, b] = [await seen(first), await seen(last)];
  expect(b, `first line ${a.toFixed(2)}:1, last line ${b.toFixed(2)}:1`).toBeGreaterThan(a * 0.9);
});
