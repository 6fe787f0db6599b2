// The front end's benchmarks (bench/mailpage, bench/suggested): the page tests' browser and
// fixtures, one worker, figures printed, nothing asserted.
import { defineConfig } from "@playwright/test";
import base from "./playwright.config";

export default defineConfig({
  ...base,
  testDir: "../bench",
  testMatch: "**/*.bench.mts",
  outputDir: "bench-results",
  fullyParallel: false,
  workers: 1,
  timeout: 120_000,
  // The benchmarks are not run under CTest, and take as long as they take.
  globalTimeout: 0,
});
