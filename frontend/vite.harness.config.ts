import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { fileURLToPath } from "node:url";
import { outputNames } from "./tools/output-names.ts";
import { syntaxOnce } from "./tools/syntax-once.ts";

// The page tests' component harness: built like the app, into harness-dist.
export default defineConfig({
  plugins: [react(), syntaxOnce()],
  root: fileURLToPath(new URL("./tests/harness", import.meta.url)),
  base: "/",
  logLevel: "warn",
  build: {
    outDir: fileURLToPath(new URL("./harness-dist", import.meta.url)),
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
    rolldownOptions: { output: outputNames },
  },
});
