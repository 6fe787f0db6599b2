// The real MCP client (the pinned SDK) against the local MCP server over a
// fixture index with one session: it connects, lists the session's tools
// less the two this road never offers, reads a message fenced as outside
// text, is refused ask_claude, and gets 401 for a wrong token and for the
// token once its session is dropped.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const fixture = process.env.OVEL_MCP_FIXTURE;
let server;
let lines;
let port;
let token;

async function nextLine() {
  const { value, done } = await lines.next();
  assert.ok(!done, "the fixture server ended early");
  return value;
}

before(async () => {
  assert.ok(fixture, "OVEL_MCP_FIXTURE names the fixture server");
  server = spawn(fixture, [], { stdio: ["pipe", "pipe", "inherit"] });
  lines = createInterface({ input: server.stdout })[Symbol.asyncIterator]();
  [port, token] = (await nextLine()).split(" ");
});

after(() => {
  server.stdin.end();
  server.kill();
});

function client(bearer) {
  const transport = new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${port}/mcp`), {
    requestInit: { headers: { Authorization: `Bearer ${bearer}` } },
  });
  return { client: new Client({ name: "ovel-test", version: "1.0.0" }), transport };
}

const unauthorized = (e) => e.code === 401 || /\b401\b/.test(String(e.message));

test("the client connects, lists the tools and calls them", async () => {
  const { client: c, transport } = client(token);
  await c.connect(transport);
  try {
    const names = (await c.listTools()).tools.map((t) => t.name);
    assert.ok(names.includes("read_mail"), names.join(", "));
    assert.ok(!names.includes("ask_claude"));
    assert.ok(!names.includes("search_web"));

    const read = await c.callTool({ name: "read_mail", arguments: { id: "m1" } });
    assert.equal(read.isError, false);
    assert.ok(read.content[0].text.startsWith("<<<OUTSIDE "), read.content[0].text);

    await assert.rejects(c.callTool({ name: "ask_claude", arguments: { question: "x" } }), (e) => e.code === -32601);
  } finally {
    await c.close();
  }
});

test("a wrong token is refused", async () => {
  const { client: c, transport } = client(`${token}x`);
  await assert.rejects(c.connect(transport), unauthorized);
});

test("the token of a dropped session is refused", async () => {
  const { client: c, transport } = client(token);
  await c.connect(transport);
  try {
    server.stdin.write("drop\n");
    assert.equal(await nextLine(), "dropped");
    await assert.rejects(c.listTools(), unauthorized);
  } finally {
    await c.close();
  }
});
