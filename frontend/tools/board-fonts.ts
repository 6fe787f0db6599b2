// The drawing component of the boards names its font files as paths beside
// its own code ("./fonts/Excalifont/….woff2") and fetches them from a base
// the page may set, then from a public CDN. This build step turns each such
// path into an import of the file itself, so the fonts are emitted with the
// rest of the front end (assets/stem-hash.woff2), and makes the CDN base the
// page's own origin: nothing is fetched from outside.
import { dirname, resolve } from "node:path";
import type { Plugin } from "vite";

const COMPONENT = /[\\/]@excalidraw[\\/]excalidraw[\\/]dist[\\/](?:prod|dev)[\\/].*\.js$/;
const FONT_PATH = /"\.\/fonts\/([A-Za-z0-9_./-]+\.woff2)"/g;
const CDN_START = "`https://esm.sh/";
const CDN_END = "/dist/prod/`";
const OWN_ORIGIN = 'new URL("/", window.location.href).href';

/** The component's CDN base replaced by the page's origin; the code as it was when it names none. */
function ownBase(code: string): string {
  const start = code.indexOf(CDN_START);
  if (start < 0) return code;
  const end = code.indexOf(CDN_END, start);
  if (end < 0) throw new Error("board fonts: the drawing component's font base has an unknown form");
  return code.slice(0, start) + OWN_ORIGIN + code.slice(end + CDN_END.length);
}

export function boardFonts(): Plugin {
  return {
    name: "ovel-board-fonts",
    enforce: "pre",
    transform(code, id) {
      const file = id.split("?")[0];
      if (!COMPONENT.test(file) || !code.includes('"./fonts/')) return null;
      const root = dirname(file);
      const imports: string[] = [];
      const names = new Map<string, string>();
      const out = code.replace(FONT_PATH, (_, rel: string) => {
        let name = names.get(rel);
        if (!name) {
          name = `__boardFont${names.size}`;
          names.set(rel, name);
          imports.push(`import ${name} from ${JSON.stringify(resolve(root, "fonts", rel) + "?url")};`);
        }
        return name;
      });
      return { code: imports.join("\n") + "\n" + ownBase(out), map: null };
    },
  };
}
