// The People page's orbit with 1,000 contacts, in Chromium on the stand-in
// back end: with reduced motion, the time from the contact book's answer to
// the drawing settled by its 220 synchronous ticks; with motion, the time
// until the live simulation comes to rest. Figures only; nothing is
// asserted. Run by scripts/run-benchmarks (make bench).
import type { Page } from "@playwright/test";
import { test } from "../../frontend/tests/pages/fixtures";
import { openApp, SIGNED_IN } from "../../frontend/tests/pages/sessions";

const N = 1000;
const STRENGTHS = ["strong", "medium", "weak", "new", "automated", "strong", "medium"];
const SESSION = { ...SIGNED_IN, account: { ...SIGNED_IN.account, scopes: ["ovel.contacts.read"] } };

function book() {
  const now = Date.now();
  return Array.from({ length: N }, (_, i) => ({
    id: `c${i}`,
    name: `Person ${i} Surname${i % 97}`,
    role: "Founder",
    company: `Company ${i % 180}`,
    relationship_strength: STRENGTHS[i % STRENGTHS.length],
    last_interaction_at: new Date(now - ((i * 13) % 120) * 86_400_000).toISOString(),
    email_count: i % 5 ? (i * 7) % 300 : null,
    source: "email",
  }));
}

/** Answers the held contacts call from inside the page; the milliseconds until the orbit is marked settled. */
function answerAndTime(page: Page, id: number, value: unknown): Promise<number> {
  return page.evaluate(
    ({ id, value }) =>
      new Promise<number>((resolve) => {
        const t0 = performance.now();
        (window as unknown as { __ovelReceive: (m: unknown) => void }).__ovelReceive({ id, ok: value });
        const check = () =>
          document.querySelector(".orbit svg[data-settled]") && document.querySelectorAll(".orbit-node").length > 0
            ? resolve(performance.now() - t0)
            : requestAnimationFrame(check);
        check();
      }),
    { id, value },
  );
}

async function timeOrbit(page: Page, url: string, shell: Parameters<typeof openApp>[2]): Promise<number> {
  await openApp(page, url, shell, SESSION);
  const first = shell.next("contacts");
  await page.getByRole("navigation", { name: "Ovel" }).getByRole("button", { name: /^People/ }).click();
  const call = await first;
  return answerAndTime(page, call.id, { contacts: book(), next_cursor: null });
}

test.describe("reduced motion", () => {
  test.use({ reducedMotion: "reduce" });
  test("orbit of 1,000 drawn settled at once", async ({ page, app, shell }) => {
    test.setTimeout(120_000);
    const ms = await timeOrbit(page, app.url, shell);
    console.log(`orbit, ${N} contacts, 220 synchronous ticks and the drawing: ${ms.toFixed(1)} ms (target 300 ms)`);
  });
});

test("orbit of 1,000 settling live", async ({ page, app, shell }) => {
  test.setTimeout(120_000);
  const ms = await timeOrbit(page, app.url, shell);
  console.log(`orbit, ${N} contacts, live simulation until it rests: ${ms.toFixed(1)} ms (target 3 s)`);
});
