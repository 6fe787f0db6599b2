// The Markdown parser combines its syntax tables (the core constructs and
// GFM's) afresh each time it starts on a text: for a streaming answer that
// is once a frame, a good part of what parsing its last block costs and
// allocates. The tables never change once the parser is made, so every
// import of the combining module, but the wrapper's own, gets the wrapper
// (src/components/syntaxOnce.ts), which combines each list of tables once.
import { fileURLToPath } from "node:url";
import type { Plugin } from "vite";

const MODULE = "micromark-util-combine-extensions";
const WRAPPER = fileURLToPath(new URL("../src/components/syntaxOnce.ts", import.meta.url));

export function syntaxOnce(): Plugin {
  return {
    name: "ovel-syntax-once",
    enforce: "pre",
    resolveId(source, importer) {
      if (source !== MODULE || importer === WRAPPER) return null;
      return WRAPPER;
    },
  };
}
