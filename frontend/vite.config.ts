import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { asciiScripts } from "./tools/ascii-scripts.ts";
import { boardFonts } from "./tools/board-fonts.ts";
import { outputNames } from "./tools/output-names.ts";
import { syntaxOnce } from "./tools/syntax-once.ts";

// The built folder is embedded by the program and served from its own
// scheme: every file but the page sits under /assets/ as stem-hash.ext, no
// file is inlined into another, the same sources give the same bytes, and
// the scripts are plain ASCII.
export default defineConfig({
  plugins: [react(), syntaxOnce(), boardFonts(), asciiScripts()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    assetsInlineLimit: 0,
    cssCodeSplit: true,
    sourcemap: false,
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
    rolldownOptions: { output: outputNames },
  },
  test: {
    environment: "jsdom",
    include: ["tests/unit/**/*.test.{ts,tsx}"],
    setupFiles: ["tests/unit/setup.ts"],
    // The suite runs beside the C++ suites in one parallel test run: the first
    // render in a worker can wait seconds for a core there, so the limit is
    // set for a busy machine rather than vitest's 5 s; a test that hangs
    // still fails.
    testTimeout: 30_000,
    env: { TZ: "Europe/London" },
    // The Markdown parser runs on the tables the build hands it (see
    // tools/syntax-once.ts): the modules on the way to it are transformed, so
    // that the build's plugins reach them as they do in the page.
    server: { deps: { inline: [/node_modules\/(remark-parse|mdast-util-from-markdown|micromark)\//] } },
  },
});
