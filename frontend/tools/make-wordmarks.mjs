// Draws the two wordmark pictures: the lower-case word "ovel" in the display
// face followed by a round amber dot, 1680 by 752 pixels on a transparent
// ground, in dark ink for the light grounds and white ink for the dark ones.
// Run once with `node tools/make-wordmarks.mjs`; the pictures are committed.
import { chromium } from "playwright-core";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

const here = fileURLToPath(new URL("..", import.meta.url));
const font = readFileSync(`${here}/node_modules/@fontsource-variable/fraunces/files/fraunces-latin-full-normal.woff2`).toString("base64");
const executablePath = execFileSync("sh", ["-c", "command -v chromium"]).toString().trim();

const page = (ink) => `<!doctype html><html><head><style>
@font-face { font-family: "W"; src: url(data:font/woff2;base64,${font}) format("woff2"); font-weight: 100 900; }
html, body { margin: 0; width: 1680px; height: 752px; background: transparent; }
body { display: flex; align-items: center; justify-content: center; padding-top: 40px; box-sizing: border-box; }
.mark { display: flex; align-items: baseline; gap: 44px; font-family: "W"; font-size: 740px; line-height: 1;
        font-weight: 560; font-variation-settings: "opsz" 144, "SOFT" 50, "WONK" 1; letter-spacing: -0.035em; color: ${ink}; }
.dot { width: 156px; height: 156px; border-radius: 50%; background: #e9a738; }
</style></head><body><div class="mark"><span>ovel</span><i class="dot"></i></div></body></html>`;

const browser = await chromium.launch({
  executablePath,
  args: ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});
try {
  const context = await browser.newContext({ viewport: { width: 1680, height: 752 }, deviceScaleFactor: 1 });
  const tab = await context.newPage();
  for (const [name, ink] of [["ovel-light", "#1f3b44"], ["ovel-dark", "#ffffff"]]) {
    await tab.setContent(page(ink));
    await tab.evaluate(() => document.fonts.ready);
    await tab.screenshot({ path: `${here}/src/assets/${name}.png`, omitBackground: true });
  }
} finally {
  await browser.close();
}
