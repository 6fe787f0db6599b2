// Serves a built folder on loopback the way the program's shell serves the
// embedded files: the same path fallbacks (every path without a file gets the
// entry page) and, on HTML, the program's own content security policy (from
// its command-table dump) with a script-src of 'self' and the SHA-256 of
// every script of the folder.
import { createHash } from "node:crypto";
import { readdirSync, readFileSync, statSync } from "node:fs";
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { extname, join, relative, sep } from "node:path";
import { loadContract } from "./contract";

/** The program's policy of every page, before the page's script-src. */
export const POLICY = loadContract().table.policy;

const TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".woff2": "font/woff2",
};

function walk(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const full = join(dir, name);
    return statSync(full).isDirectory() ? walk(full) : [full];
  });
}

export interface Served {
  url: string;
  policy: string;
  close: () => Promise<void>;
}

/** The key a request path finds, by the shell's rules: exact, .html, /index.html, else the entry page. */
export function resolveKey(keys: Set<string>, pathname: string): string | null {
  let path: string;
  try {
    path = decodeURIComponent(pathname);
  } catch {
    path = pathname;
  }
  if (path.endsWith("/")) path = path.slice(0, -1);
  path = path === "" ? "index.html" : path.replace(/^\//, "");
  for (const key of [`/${path}`, `/${path}.html`, `/${path}/index.html`, "/index.html"]) {
    if (keys.has(key)) return key;
  }
  return null;
}

export async function serveFolder(root: string): Promise<Served> {
  const files = new Map<string, Buffer>();
  for (const file of walk(root)) files.set("/" + relative(root, file).split(sep).join("/"), readFileSync(file));
  if (!files.has("/index.html")) throw new Error(`${root} has no index.html: build the front end first`);
  const hashes = [...files]
    .filter(([key]) => key.endsWith(".js"))
    .map(([, bytes]) => `'sha256-${createHash("sha256").update(bytes).digest("base64")}'`);
  const policy = `${POLICY}; script-src 'self' ${hashes.join(" ")}`;
  const keys = new Set(files.keys());

  const server = createServer((req, res) => {
    const key = resolveKey(keys, new URL(req.url ?? "/", "http://localhost").pathname);
    if (!key) {
      res.writeHead(404).end();
      return;
    }
    const headers: Record<string, string> = { "Content-Type": TYPES[extname(key)] ?? "application/octet-stream" };
    if (key.endsWith(".html")) headers["Content-Security-Policy"] = policy;
    res.writeHead(200, headers).end(files.get(key));
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}`,
    policy,
    close: () => new Promise((resolve) => server.close(() => resolve())),
  };
}
