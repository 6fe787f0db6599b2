// The Artifacts page on the stand-in back end: the first start and what
// survives a reload, the tree's order, keys, renaming, moves and deletes,
// documents and their saves, the board's reading, the ask and its reply as
// sticky notes, and the board's colour scheme by the hour.
import type { Page } from "@playwright/test";
import type { Call } from "../support/shellCore";
import type { StandIn } from "../support/standin";
import { expect, test } from "./fixtures";
import { openApp, pauseClockAt } from "./sessions";

const rail = (page: Page) => page.getByRole("navigation", { name: "Ovel" });
const tree = (page: Page) => page.getByRole("tree");
const row = (page: Page, name: string) => tree(page).getByRole("treeitem", { name, exact: true });
const rowBox = (page: Page, name: string) => row(page, name).locator("> .tree-row");
const rowNames = (page: Page) => tree(page).locator(".tree-name");
const current = (page: Page) => page.locator('.art-crumb[aria-current="page"]');

const at = "2026-03-14T09:00:00.000Z";
type Kind = "folder" | "canvas" | "doc";
const item = (id: string, kind: Kind, name: string, parent: string | null = null) => ({ id, kind, name, parent, created: at, updated: at });
type Item = ReturnType<typeof item>;

/** Starts the page with this list and open item (once: a reload keeps what the page wrote). */
async function seed(page: Page, list: Item[], open: string | null, docs: Record<string, string> = {}) {
  await page.addInitScript(
    ([l, o, d]) => {
      if (localStorage.getItem("ovel.artifacts") !== null) return;
      localStorage.setItem("ovel.artifacts", JSON.stringify(l));
      localStorage.setItem("ovel.openArtifact", JSON.stringify(o));
      for (const [id, text] of Object.entries(d)) localStorage.setItem(`ovel.artifact.doc.${id}`, JSON.stringify(text));
    },
    [list, open, docs] as const,
  );
}

async function openArtifacts(page: Page, url: string, shell: StandIn, models: string[] = ["qwen3:8b"]) {
  shell.on("list_models", models);
  await openApp(page, url, shell);
  await rail(page).getByRole("button", { name: /^Artifacts/ }).click();
  await expect(page.locator(".artifacts")).toBeVisible();
}

const stored = (page: Page) =>
  page.evaluate(() => ({
    list: JSON.parse(localStorage.getItem("ovel.artifacts") ?? "null") as Item[],
    open: JSON.parse(localStorage.getItem("ovel.openArtifact") ?? "null") as string | null,
  }));
const storedDoc = (page: Page, id: string) => page.evaluate((k) => localStorage.getItem(k), `ovel.artifact.doc.${id}`);

/** The board store as the page keeps it (idb-keyval's database). */
function boardStore(page: Page, op: "get" | "put", key: string, value?: unknown) {
  return page.evaluate(
    ([o, k, v]) =>
      new Promise<unknown>((resolve, reject) => {
        const req = indexedDB.open("keyval-store");
        req.onupgradeneeded = () => req.result.createObjectStore("keyval");
        req.onerror = () => reject(req.error);
        req.onsuccess = () => {
          const tx = req.result.transaction("keyval", o === "get" ? "readonly" : "readwrite");
          const r = o === "get" ? tx.objectStore("keyval").get(k) : tx.objectStore("keyval").put(v, k);
          r.onsuccess = () => (o === "get" ? resolve(r.result ?? null) : undefined);
          tx.oncomplete = () => {
            req.result.close();
            if (o === "put") resolve(null);
          };
          tx.onerror = () => reject(tx.error);
        };
      }),
    [op, key, value] as const,
  );
}
type StoredElement = { id: string; type: string; x: number; y: number; backgroundColor?: string; customData?: Record<string, unknown> };
const boardElements = async (page: Page, id: string) =>
  (((await boardStore(page, "get", `ovel-canvas-${id}`)) as { elements?: StoredElement[] } | null)?.elements ?? null);
const notesOn = async (page: Page, id: string) => ((await boardElements(page, id)) ?? []).filter((e) => e.customData?.ovelNote);

// Elements in the drawing component's own form, as few fields as it restores from.
const base = { angle: 0, strokeColor: "#1e1e1e", backgroundColor: "transparent", isDeleted: false, version: 1, versionNonce: 1, seed: 1 };
const rect = (id: string, x: number, y: number, w = 100, h = 60, extra: Record<string, unknown> = {}) => ({ ...base, id, type: "rectangle", x, y, width: w, height: h, ...extra });
const label = (id: string, container: string, x: number, y: number, text: string) => ({
  ...base, id, type: "text", x, y, width: 80, height: 20, text, originalText: text, containerId: container, fontSize: 16, fontFamily: 5, textAlign: "center", verticalAlign: "middle", lineHeight: 1.25,
});
const text = (id: string, x: number, y: number, t: string) => ({ ...label(id, "", x, y, t), containerId: null });
const stroke = (id: string, x: number, y: number) => ({ ...base, id, type: "freedraw", x, y, width: 30, height: 30, points: [[0, 0], [30, 30]], pressures: [], simulatePressure: true });

/** A board with one of each readable kind, out of reading order. */
const FIXTURE = [
  rect("n1", 400, 30, 200, 200, { backgroundColor: "#ffec99", customData: { ovelNote: "yellow" }, boundElements: [{ id: "n1t", type: "text" }] }),
  label("n1t", "n1", 410, 40, "Ship the\n  beta   first"),
  text("t1", 20, 150, "Hiring plan"),
  rect("r1", 20, 10, 100, 60, { boundElements: [{ id: "r1t", type: "text" }] }),
  label("r1t", "r1", 30, 20, "Goals"),
  { ...base, id: "a1", type: "arrow", x: 150, y: 120, width: 100, height: 0, points: [[0, 0], [100, 0]], boundElements: [{ id: "a1t", type: "text" }] },
  label("a1t", "a1", 170, 110, "leads to"),
  { ...base, id: "i1", type: "image", x: 700, y: 500, width: 50, height: 50, fileId: "f1", status: "saved", scale: [1, 1] },
  stroke("s1", 800, 600),
  rect("r2", 900, 700),
];
const FIXTURE_READING = [
  "- rectangle: Goals",
  "- sticky note: Ship the beta first",
  "- text: Hiring plan",
  "- arrow: leads to",
  "- (1 freehand drawing, not readable as text)",
  "- (1 image, not readable as text)",
].join("\n");

const CLOSING = [
  "Answer from the board above and nothing else. If the board does not say",
  "something, say that it does not. You cannot send, file, schedule or attach",
  "anything, and you have not done any of those things. Keep it short: a few",
  "lines, or a short list. Each line becomes one sticky note on the board.",
];

const askField = (page: Page) => page.locator(".art-askfield");
const askButton = (page: Page) => page.locator(".art-send");
const askNote = (page: Page) => page.locator(".art-note");

test.describe("first start", () => {
  test("makes Strategy and Scratch board, keeps both and the drawing across a reload, and loads the page's code once", async ({ page, app, shell }) => {
    const chunks: string[] = [];
    page.on("request", (r) => {
      if (/\/assets\/ArtifactsView-[^/]+\.js$/.test(new URL(r.url()).pathname)) chunks.push(r.url());
    });
    await openArtifacts(page, app.url, shell);
    await expect(rowNames(page)).toHaveText(["Strategy", "Scratch board"]);
    await expect(row(page, "Scratch board")).toHaveAttribute("aria-selected", "true");
    await expect(current(page)).toHaveText("Scratch board");
    const first = await stored(page);
    expect(first.list.map((a) => [a.kind, a.name, a.parent])).toEqual([["folder", "Strategy", null], ["canvas", "Scratch board", null]]);
    expect(first.open).toBe(first.list[1].id);

    await expect(askField(page)).toHaveAttribute("placeholder", "Put something on the board first");
    await page.getByRole("button", { name: "Note", exact: true }).click();
    await expect(askField(page)).toHaveAttribute("placeholder", "Ask Ovel about this board");
    await expect.poll(() => notesOn(page, first.list[1].id)).toHaveLength(1);

    await rail(page).getByRole("button", { name: /^Chat/ }).click();
    await rail(page).getByRole("button", { name: /^Artifacts/ }).click();
    await expect(page.locator(".board")).toBeVisible();
    expect(chunks).toHaveLength(1);

    await page.reload();
    await expect(page.locator(".app .rail")).toBeVisible();
    await rail(page).getByRole("button", { name: /^Artifacts/ }).click();
    await expect(askField(page)).toHaveAttribute("placeholder", "Ask Ovel about this board");
    expect(await stored(page)).toEqual(first);
    expect(await notesOn(page, first.list[1].id)).toHaveLength(1);
  });
});

test.describe("the tree", () => {
  const LIST = [
    item("b10", "canvas", "Board 10"),
    item("d1", "doc", "resume"),
    item("b2", "canvas", "Board 2"),
    item("f1", "folder", "Plans"),
    item("d2", "doc", "Résumé"),
    item("in1", "doc", "Inside", "f1"),
  ];

  test("orders folders first and names naturally, and puts new items in the open folder, beside the open item, and reveals them", async ({ page, app, shell }) => {
    await seed(page, LIST, "b10");
    await openArtifacts(page, app.url, shell);
    await expect(rowNames(page)).toHaveText(["Plans", "Board 2", "Board 10", "resume", "Résumé"]);
    await expect(row(page, "Plans")).toHaveAttribute("aria-expanded", "false");

    await rowBox(page, "Plans").click();
    await expect(page.locator(".art-folder-head")).toHaveText("Plans");
    await page.locator(".art-new", { hasText: "Board" }).click();
    await expect(row(page, "Plans")).toHaveAttribute("aria-expanded", "true");
    await expect(row(page, "Untitled board")).toHaveAttribute("aria-selected", "true");
    await expect(row(page, "Untitled board")).toHaveAttribute("aria-level", "2");

    await rowBox(page, "Inside").click();
    await page.locator(".art-new", { hasText: "Doc" }).click();
    await expect(row(page, "Untitled doc")).toHaveAttribute("aria-selected", "true");
    await rowBox(page, "Board 2").click();
    await page.getByRole("button", { name: "New folder" }).click();
    await expect(row(page, "New folder")).toHaveAttribute("aria-level", "1");

    const { list } = await stored(page);
    const made = list.slice(LIST.length).map((a) => [a.kind, a.name, a.parent]);
    expect(made).toEqual([["canvas", "Untitled board", "f1"], ["doc", "Untitled doc", "f1"], ["folder", "New folder", null]]);
    const fresh = list[LIST.length];
    expect(fresh.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(fresh.created).toBe(fresh.updated);
    await expect(page.getByRole("navigation", { name: "Location" }).getByRole("button")).toHaveText(["New folder"]);
  });

  test("keys move, expand, collapse, rename and delete; a blank or unchanged name changes nothing", async ({ page, app, shell }) => {
    await seed(page, LIST, "f1");
    await openArtifacts(page, app.url, shell);
    await row(page, "Plans").focus();
    const press = (key: string) => page.keyboard.press(key);

    await press("ArrowRight");
    await expect(row(page, "Plans")).toHaveAttribute("aria-expanded", "true");
    await expect(current(page)).toHaveText("Plans");
    await press("ArrowRight");
    await expect(current(page)).toHaveText("Inside");
    await expect(row(page, "Inside")).toBeFocused();
    await press("ArrowDown");
    await expect(current(page)).toHaveText("Board 2");
    await press("ArrowUp");
    await expect(current(page)).toHaveText("Inside");
    await press("ArrowLeft");
    await expect(current(page)).toHaveText("Plans");
    await press("ArrowLeft");
    await expect(row(page, "Plans")).toHaveAttribute("aria-expanded", "false");
    await press("ArrowDown");
    await expect(current(page)).toHaveText("Board 2");

    const field = tree(page).getByRole("textbox", { name: "Name" });
    for (const typed of ["   ", "Board 2"]) {
      await press("F2");
      await expect(field).toBeFocused();
      await field.fill(typed);
      await press("Enter");
      await expect(field).toHaveCount(0);
    }
    expect((await stored(page)).list.find((a) => a.id === "b2")).toEqual(LIST[2]);

    await press("F2");
    await field.fill("Ideas");
    await press("ArrowDown");
    await expect(current(page)).toHaveText("Board 2");
    await press("Escape");
    await expect(row(page, "Board 2")).toBeVisible();
    await press("F2");
    await field.fill("  Ideas  ");
    await press("Enter");
    const renamed = (await stored(page)).list.find((a) => a.id === "b2")!;
    expect(renamed.name).toBe("Ideas");
    expect(renamed.updated).not.toBe(at);

    await row(page, "Ideas").focus();
    await press("Delete");
    await expect(row(page, "Ideas")).toHaveCount(0);
    expect((await stored(page)).list.map((a) => a.id)).not.toContain("b2");
  });

  test("a drag moves by the move rule: refused targets show nothing and take no drop", async ({ page, app, shell }) => {
    const list = [
      item("F", "folder", "Folder F"),
      item("G", "folder", "Sub G", "F"),
      item("dF", "doc", "Doc in F", "F"),
      item("top", "canvas", "Top board"),
    ];
    await seed(page, list, "top");
    await openArtifacts(page, app.url, shell);
    await rowBox(page, "Folder F").dblclick();
    await rowBox(page, "Sub G").click();
    await expect(row(page, "Sub G")).toBeVisible();

    /** Drags one row over another (or the tree's empty area) and reports what lit up before the drop. */
    const drag = async (from: string, to: string | "empty") => {
      await rowBox(page, from).hover();
      await page.mouse.down();
      const target = to === "empty" ? tree(page) : rowBox(page, to);
      const box = (await target.boundingBox())!;
      const y = to === "empty" ? box.y + box.height - 8 : box.y + box.height / 2;
      await page.mouse.move(box.x + 20, y, { steps: 4 });
      await page.mouse.move(box.x + 24, y, { steps: 2 });
      const lit = await page.evaluate(() =>
        [...document.querySelectorAll(".tree-row.is-over .tree-name, .tree.is-over")].map((e) => (e.classList.contains("tree") ? "tree" : e.textContent)),
      );
      await page.mouse.up();
      return lit;
    };
    const parentOf = async (id: string) => (await stored(page)).list.find((a) => a.id === id)!.parent;

    expect(await drag("Folder F", "Sub G")).toEqual([]);
    expect(await parentOf("F")).toBeNull();
    expect(await drag("Folder F", "Folder F")).toEqual([]);
    expect(await drag("Doc in F", "Folder F")).toEqual([]);
    expect(await parentOf("dF")).toBe("F");
    expect(await drag("Top board", "empty")).toEqual([]);
    expect((await stored(page)).list.find((a) => a.id === "top")).toEqual(list[3]);

    expect(await drag("Top board", "Doc in F")).toEqual(["Folder F"]);
    expect(await parentOf("top")).toBe("F");
    expect(await drag("Sub G", "empty")).toEqual(["tree"]);
    expect(await parentOf("G")).toBeNull();
  });

  test("deleting a folder removes its subtree, its documents' texts and its boards' drawings, then the first board or doc opens", async ({ page, app, shell }) => {
    const list = [
      item("F", "folder", "Folder F"),
      item("G", "folder", "Sub G", "F"),
      item("dG", "doc", "Deep doc", "G"),
      item("bF", "canvas", "Board in F", "F"),
      item("zed", "canvas", "Zed board"),
      item("alpha", "doc", "Alpha doc"),
    ];
    await seed(page, list, "F", { dG: "deep text", alpha: "kept" });
    await openArtifacts(page, app.url, shell);
    await boardStore(page, "put", "ovel-canvas-bF", { elements: [rect("r", 0, 0)], files: {} });

    await page.getByTitle("Delete Folder F").click();
    await expect(rowNames(page)).toHaveText(["Alpha doc", "Zed board"]);
    await expect(current(page)).toHaveText("Zed board");
    expect((await stored(page)).list.map((a) => a.id)).toEqual(["zed", "alpha"]);
    expect(await storedDoc(page, "dG")).toBeNull();
    expect(await storedDoc(page, "alpha")).toBe('"kept"');
    expect(await boardStore(page, "get", "ovel-canvas-bF")).toBeNull();
  });
});

test.describe("documents", () => {
  test("save 400 ms after the last key, on blur, on pagehide and on closing; Write and Read; the mode holds between documents only", async ({ page, app, shell }) => {
    await page.clock.install({ time: new Date(at) });
    await seed(page, [item("A", "doc", "Doc A"), item("B", "doc", "Doc B"), item("X", "canvas", "A board")], "A", { B: "# Title\n\nSome *words*" });
    await openArtifacts(page, app.url, shell);
    await pauseClockAt(page, Date.parse(at) + 60_000);
    const editor = page.getByPlaceholder("Markdown. Headings, lists, tables, links.");
    await expect(page.getByRole("group", { name: "Document mode" }).getByRole("button", { name: "Write" })).toHaveAttribute("aria-pressed", "true");

    await editor.fill("first");
    await page.clock.runFor(399);
    expect(await storedDoc(page, "A")).toBeNull();
    await page.clock.runFor(1);
    expect(await storedDoc(page, "A")).toBe('"first"');

    await editor.fill("second");
    await page.evaluate(() => window.dispatchEvent(new Event("blur")));
    expect(await storedDoc(page, "A")).toBe('"second"');
    await editor.fill("third");
    await page.evaluate(() => window.dispatchEvent(new Event("pagehide")));
    expect(await storedDoc(page, "A")).toBe('"third"');

    await editor.fill("");
    await page.getByRole("button", { name: "Read" }).click();
    await expect(page.locator(".art-read")).toHaveText("Nothing written yet.");
    await page.getByRole("button", { name: "Write" }).click();
    await editor.fill("closing text");
    await rowBox(page, "Doc B").click();
    expect(await storedDoc(page, "A")).toBe('"closing text"');

    await expect(editor).toHaveValue("# Title\n\nSome *words*");
    await editor.fill("B's own");
    await page.evaluate(() => window.dispatchEvent(new Event("pagehide")));
    expect(await storedDoc(page, "B")).toBe(`"B's own"`);
    expect(await storedDoc(page, "A")).toBe('"closing text"');

    await page.getByRole("button", { name: "Read" }).click();
    await rowBox(page, "Doc A").click();
    await expect(page.getByRole("button", { name: "Read" })).toHaveAttribute("aria-pressed", "true");
    await expect(page.locator(".art-read")).toHaveText("closing text");
    await rowBox(page, "A board").click();
    await rowBox(page, "Doc B").click();
    await expect(page.getByRole("button", { name: "Write" })).toHaveAttribute("aria-pressed", "true");
  });
});

test.describe("asking about a board", () => {
  const BOARDS = [item("B1", "canvas", "Board one"), item("B2", "canvas", "Board two"), item("E", "canvas", "Empty board")];

  async function openBoard(page: Page, url: string, shell: StandIn, elements: unknown[], models?: string[]) {
    await seed(page, BOARDS, "E");
    await openArtifacts(page, url, shell, models);
    await boardStore(page, "put", "ovel-canvas-B1", { elements, files: {} });
    await rowBox(page, "Board one").click();
    await expect(askField(page)).toHaveAttribute("placeholder", elements.length ? "Ask Ovel about this board" : "Put something on the board first");
  }

  test("sends the board's reading and the question to the frame's model, once, and places the list as notes right of the shapes", async ({ page, app, shell }) => {
    const chats: Call[] = [];
    shell.on("chat", (c) => chats.push(c));
    await openBoard(page, app.url, shell, FIXTURE);

    await askField(page).fill("  What comes first?  ");
    await askField(page).press("Enter");
    await expect.poll(() => chats.length).toBe(1);
    await expect(askButton(page)).toHaveText("Reading…");
    await expect(askField(page)).toHaveValue("");
    const call = chats[0];
    expect(Object.keys(call.args).sort()).toEqual(["claudeModel", "messages", "model", "onEvent", "workspace"]);
    expect(call.args).toMatchObject({ model: "qwen3:8b", workspace: null, claudeModel: null });
    const messages = call.args.messages as Array<{ role: string; content: string }>;
    expect(messages.map((m) => m.role)).toEqual(["system", "user"]);
    expect(messages[0].content.startsWith("You are Ovel, chief of staff to a founder.")).toBe(true);
    expect(messages[1].content).toBe(
      ["This is the founder's whiteboard, read top to bottom, left to right:", "", FIXTURE_READING, "", "What comes first?", "", ...CLOSING].join("\n"),
    );

    await askField(page).fill("again");
    await askField(page).press("Enter");
    call.send("onEvent", { event: "token", data: { text: "Here:\n- Ship the beta\n" } });
    call.send("onEvent", { event: "token", data: { text: "* Then hire\n" } });
    call.send("onEvent", { event: "done", data: {} });
    call.ok(null);
    await expect(askButton(page)).toHaveText("Ask");
    await expect(askNote(page)).toHaveText("Replies land as notes, to the right.");
    expect(chats).toHaveLength(1);

    // The shapes span x 20..1000 and y 10..760: the notes go at x 1080, from y 10, 240 apart.
    await expect.poll(async () => (await notesOn(page, "B1")).length).toBe(3);
    const notes = await notesOn(page, "B1");
    expect(notes.filter((n) => n.id !== "n1").map((n) => [n.x, n.y, n.customData?.ovelNote, n.backgroundColor])).toEqual([
      [1080, 10, "yellow", "#ffec99"],
      [1080, 250, "light-blue", "#a5d8ff"],
    ]);
    const texts = ((await boardElements(page, "B1")) ?? []) as Array<StoredElement & { containerId?: string; originalText?: string }>;
    const made = notes.filter((n) => n.id !== "n1").map((n) => texts.find((t) => t.containerId === n.id)?.originalText);
    expect(made).toEqual(["Ship the beta", "Then hire"]);
  });

  test("shows the stream's error, an empty answer, and a failed start in the note; reads nothing from an unlabelled shape", async ({ page, app, shell }) => {
    const chats: Call[] = [];
    shell.on("chat", (c) => chats.push(c));
    await openBoard(page, app.url, shell, [rect("plain", 0, 0)]);
    await askField(page).fill("Anything?");
    await askField(page).press("Enter");
    await expect(askField(page)).toHaveValue("Anything?");
    await page.evaluate(() => new Promise((r) => setTimeout(r, 100)));
    expect(chats).toHaveLength(0);

    await boardStore(page, "put", "ovel-canvas-B2", { elements: FIXTURE, files: {} });
    await rowBox(page, "Board two").click();
    const ask = async (q: string) => {
      await askField(page).fill(q);
      await askField(page).press("Enter");
    };
    await ask("one");
    await expect.poll(() => chats.length).toBe(1);
    chats[0].send("onEvent", { event: "error", data: { message: "The model went away." } });
    await expect(askNote(page)).toHaveText("The model went away.");
    await expect(askNote(page)).toHaveClass(/is-bad/);
    chats[0].send("onEvent", { event: "token", data: { text: "late" } });
    chats[0].send("onEvent", { event: "done", data: {} });
    chats[0].ok(null);

    await ask("two");
    await expect.poll(() => chats.length).toBe(2);
    await expect(askNote(page)).toHaveText("Replies land as notes, to the right.");
    chats[1].send("onEvent", { event: "token", data: { text: "  \n " } });
    chats[1].send("onEvent", { event: "done", data: {} });
    chats[1].ok(null);
    await expect(askNote(page)).toHaveText("The model returned nothing.");

    await ask("three");
    await expect.poll(() => chats.length).toBe(3);
    chats[2].err({ kind: "Other", message: "no such model" });
    await expect(askNote(page)).toHaveText("no such model");
    await expect(askButton(page)).toHaveText("Ask");
    expect(await notesOn(page, "B2")).toHaveLength(1);
  });

  test("is off while the model server has not answered, and an answer that arrives after moving on lands on no board", async ({ page, app, shell }) => {
    const chats: Call[] = [];
    shell.on("chat", (c) => chats.push(c));
    await openBoard(page, app.url, shell, FIXTURE);
    await rowBox(page, "Empty board").click();
    await expect(askField(page)).toBeDisabled();
    await expect(askField(page)).toHaveAttribute("placeholder", "Put something on the board first");

    await rowBox(page, "Board one").click();
    await askField(page).fill("Summarise");
    await askField(page).press("Enter");
    await expect.poll(() => chats.length).toBe(1);
    await rowBox(page, "Board two").click();
    chats[0].send("onEvent", { event: "token", data: { text: "- a\n- b" } });
    chats[0].send("onEvent", { event: "done", data: {} });
    chats[0].ok(null);
    await expect(askButton(page)).toHaveText("Ask");
    await rowBox(page, "Board one").click();
    await expect(page.locator(".board")).toBeVisible();
    await page.evaluate(() => new Promise((r) => setTimeout(r, 400)));
    expect(await notesOn(page, "B1")).toHaveLength(1);
    expect(await notesOn(page, "B2")).toHaveLength(0);
  });

  test("the field and the button stay off without the local model server", async ({ page, app, shell }) => {
    shell.on("list_models", (c) => c.err({ kind: "Other", message: "connection refused" }));
    await seed(page, BOARDS, "B1");
    await openApp(page, app.url, shell);
    await boardStore(page, "put", "ovel-canvas-B1", { elements: FIXTURE, files: {} });
    await rail(page).getByRole("button", { name: /^Artifacts/ }).click();
    await expect(askField(page)).toHaveAttribute("placeholder", "Ask Ovel about this board");
    await expect(askField(page)).toBeDisabled();
    await expect(askButton(page)).toBeDisabled();
  });
});

test.describe("the board's colour scheme", () => {
  for (const [time, ground, theme] of [
    ["2026-03-14T20:00:00Z", "dusk", "dark"],
    ["2026-03-14T10:00:00Z", "morning", "light"],
  ] as const) {
    test(`is ${theme} at ${time.slice(11, 16)}`, async ({ page, app, shell }) => {
      await page.clock.install({ time: new Date(time) });
      await openArtifacts(page, app.url, shell);
      await expect(page.locator(".board")).toHaveAttribute("data-ground", ground);
      await expect(page.locator(".board .excalidraw canvas").first()).toBeVisible();
      if (theme === "dark") await expect(page.locator(".board .excalidraw")).toHaveClass(/theme--dark/);
      else await expect(page.locator(".board .excalidraw")).not.toHaveClass(/theme--dark/);
    });
  }

  test("is read again every minute", async ({ page, app, shell }) => {
    await page.clock.install({ time: new Date("2026-03-14T18:59:30Z") });
    await openArtifacts(page, app.url, shell);
    await expect(page.locator(".board")).toHaveAttribute("data-ground", "sunset");
    await page.clock.runFor(60_000);
    await expect(page.locator(".board")).toHaveAttribute("data-ground", "dusk");
    await expect(page.locator(".board .excalidraw")).toHaveClass(/theme--dark/);
  });
});
