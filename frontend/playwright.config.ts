// Page tests: the built front end in Debian's Chromium (never a downloaded
// browser), headless, with a fresh profile per run, a fixed locale and time
// zone. Each test fixes its own clock where time matters.
import { defineConfig } from "@playwright/test";
import { execFileSync } from "node:child_process";
import { fileURLToPath } from "node:url";

// The browser sees only the fonts scripts/setup installs (see the file), so
// that the text the tests measure is set alike on every machine.
const FONTS = fileURLToPath(new URL("tests/support/fonts.conf", import.meta.url));

function chromium(): string {
  if (process.env.OVEL_CHROMIUM) return process.env.OVEL_CHROMIUM;
  try {
    return execFileSync("sh", ["-c", "command -v chromium"]).toString().trim();
  } catch {
    throw new Error("Chromium is not installed: run scripts/setup");
  }
}

export default defineConfig({
  testDir: "tests/pages",
  outputDir: "test-results",
  snapshotPathTemplate: "{testDir}/screenshots/{arg}{ext}",
  fullyParallel: true,
  workers: 4,
  retries: 0,
  forbidOnly: !!process.env.CI,
  // Each failure's reason as it happens, and the whole run held under
  // CTest's limit for it (frontend/CMakeLists.txt), with time left to build
  // the harness first: a run that breaks broadly ends here, with what it
  // found so far printed, rather than killed with only the names.
  reporter: [["list"], ["./tests/support/failuresReporter.ts"]],
  globalTimeout: 1_140_000,
  // Generous limits for what must happen, so that a machine busy with the
  // rest of the suite cannot outlast them: a passing wait ends as soon as its
  // state is there, and only a failing one costs the whole limit. A check that
  // something does not happen names its own short limit.
  timeout: 120_000,
  expect: { timeout: 30_000, toHaveScreenshot: { maxDiffPixelRatio: 0.01 } },
  use: {
    browserName: "chromium",
    headless: true,
    launchOptions: {
      executablePath: chromium(),
      env: { ...process.env, FONTCONFIG_FILE: FONTS },
      args: [
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
      ],
    },
    locale: "en-GB",
    timezoneId: "Europe/London",
    viewport: { width: 1140, height: 860 },
    colorScheme: "light",
    trace: "off",
  },
});
