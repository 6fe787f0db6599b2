// The colour-mix fallback over the real style sheets of a page, forced on
// (this Chromium evaluates color-mix() itself).
import { expect, test } from "./fixtures";

const PROBES = `
.probe-panel { background: color-mix(in srgb, #ffffff 8%, var(--bg)); color: red; }
.probe-quiet { color: color-mix(in srgb, currentColor 40%, transparent); }
@media (min-width: 1px) { .probe-media { border-color: color-mix(in srgb, var(--tx) 11%, transparent) !important; } }
`;

type Fallback = { startColorMixFallback(o: { force?: boolean }): () => void; stopFallback?: () => void };

/** Texts of the rules that follow each probe rule in its sheet or group. */
function rulesAfterProbes() {
  const out: string[] = [];
  const walk = (rules: CSSRuleList) => {
    for (let i = 0; i < rules.length; i++) {
      const r = rules[i];
      if (r instanceof CSSStyleRule && r.selectorText.startsWith(".probe") && r.cssText.includes("color-mix(")) {
        const next = rules[i + 1];
        out.push(next instanceof CSSStyleRule && next.selectorText === r.selectorText ? next.cssText : "-");
      } else if ("cssRules" in r) walk((r as CSSGroupingRule).cssRules);
    }
  };
  for (const s of Array.from(document.styleSheets)) walk(s.cssRules);
  return out;
}

test("resolves each mix from the tokens, follows the ground, and takes everything back", async ({ page, harness, shell }) => {
  void shell;
  await page.goto(`${harness.url}/?scene=sky&hour=23`);
  await page.addStyleTag({ content: PROBES });
  await page.evaluate(() => {
    const w = window as unknown as Fallback;
    w.stopFallback = w.startColorMixFallback({ force: true });
  });
  expect(await page.evaluate(rulesAfterProbes)).toEqual([
    ".probe-panel { background: rgb(35, 30, 45); }",
    "-",
    ".probe-media { border-color: rgba(242, 236, 251, 0.11) !important; }",
  ]);
  // The app's own sheet gets its replacements too, the tokens among them.
  const lnAfterRoot = await page.evaluate(() =>
    Array.from(document.styleSheets)
      .flatMap((s) => Array.from(s.cssRules))
      .some((r) => r instanceof CSSStyleRule && r.selectorText === ":root" && /--ln: rgba\(242, 236, 251, 0\.11\)/.test(r.cssText)),
  );
  expect(lnAfterRoot).toBe(true);

  // A new ground recomputes the inserted rules in the next frame, replacing them.
  await page.evaluate(() => document.documentElement.setAttribute("data-ground", "morning"));
  await expect.poll(() => page.evaluate(rulesAfterProbes)).toEqual([
    ".probe-panel { background: rgb(246, 240, 226); }",
    "-",
    ".probe-media { border-color: rgba(34, 23, 51, 0.11) !important; }",
  ]);

  await page.evaluate(() => (window as unknown as Fallback).stopFallback?.());
  expect(await page.evaluate(rulesAfterProbes)).toEqual(["-", "-", "-"]);
});

test("does nothing where the webview has color-mix()", async ({ page, harness, shell }) => {
  void shell;
  await page.goto(`${harness.url}/?scene=sky`);
  await page.addStyleTag({ content: PROBES });
  await page.evaluate(() => (window as unknown as Fallback).startColorMixFallback({}));
  expect(await page.evaluate(rulesAfterProbes)).toEqual(["-", "-", "-"]);
});
