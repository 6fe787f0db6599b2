import { describe, expect, it } from "vitest";
import { NO_SHELL, UNCLAIMED_ANSWER_EVENT } from "../../src/ipc/bridge";
import { channel, invoke, listen, normaliseError } from "../../src/ipc/client";
import { FakeShell, settle } from "./fakeShell";

describe("error normaliser", () => {
  it.each([
    ["plain text", "x", { kind: "Other", message: "x" }],
    ["a cloud error", { kind: "TierRequired", message: "Upgrade first." }, { kind: "TierRequired", message: "Upgrade first." }],
    ["an object without a kind", { message: "half" }, { kind: "Other", message: "half" }],
    ["a local exception", new Error("boom"), { kind: "Other", message: "boom" }],
    ["a number", 42, { kind: "Other", message: "42" }],
  ])("%s", (_, rejection, expected) => {
    expect(normaliseError(rejection)).toEqual(expected);
  });

  it("passes the cloud error through as the same object", () => {
    const e = { kind: "NotSignedIn", message: "Sign in." };
    expect(normaliseError(e)).toBe(e);
  });
});

describe("invoke", () => {
  it("resolves with the answer and rejects with the error value exactly as sent", async () => {
    const shell = new FakeShell()
      .on("index_stats", { messages: 3 })
      .on("gap_count", (c) => c.err({ kind: "Refused", message: "no" }))
      .on("memory_list", (c) => c.err("the local index was never opened"));
    await expect(invoke("index_stats")).resolves.toEqual({ messages: 3 });
    await expect(invoke("gap_count")).rejects.toEqual({ kind: "Refused", message: "no" });
    await expect(invoke("memory_list")).rejects.toBe("the local index was never opened");
    expect(shell.calls.map((c) => c.args)).toEqual([{}, {}, {}]);
  });

  it("is refused by the dispatcher's sentences for an unknown name or a missing key", async () => {
    const shell = new FakeShell();
    shell.allowViolations = true;
    await expect(invoke("Index_stats")).rejects.toBe("Command Index_stats not found");
    await expect(invoke("memory_read", {})).rejects.toBe("command memory_read missing required key path");
    await expect(invoke("index_mailbox", { limit: "200" })).rejects.toMatch(
      /^invalid args `limit` for command `index_mailbox`: /,
    );
  });

  it("rejects with a sentence when no shell is there", async () => {
    delete window.webkit;
    await expect(invoke("index_stats")).rejects.toBe(NO_SHELL);
  });
});

describe("answers to calls the page did not make", () => {
  it("go to the unclaimed-answer event, also after the page sent again, and the page's own do not", async () => {
    new FakeShell().otherwise({ messages: 1 });
    const seen: unknown[] = [];
    const take = (e: Event) => seen.push((e as CustomEvent).detail);
    window.addEventListener(UNCLAIMED_ANSWER_EVENT, take);
    try {
      await expect(invoke("index_stats")).resolves.toEqual({ messages: 1 });
      window.__ovelReceive?.({ id: "e2e-1", ok: 7 });
      await invoke("index_stats");
      window.__ovelReceive?.(JSON.stringify({ id: 999999, err: "late" }));
      expect(seen).toEqual([
        { id: "e2e-1", ok: 7 },
        { id: 999999, err: "late" },
      ]);
    } finally {
      window.removeEventListener(UNCLAIMED_ANSWER_EVENT, take);
    }
  });
});

describe("channels", () => {
  it("delivers each message in order before the answer and nothing after it", async () => {
    const shell = new FakeShell();
    const seen: unknown[] = [];
    const result = invoke("mail_sync_local", { onEvent: channel((m) => seen.push(m)) });
    const call = await shell.next("mail_sync_local");
    expect(call.args.onEvent).toEqual({ channel: expect.any(Number) });
    call.send("onEvent", { kind: "page", n: 1 });
    call.send("onEvent", { kind: "page", n: 2 });
    call.ok([]);
    await expect(result).resolves.toEqual([]);
    expect(seen).toEqual([
      { kind: "page", n: 1 },
      { kind: "page", n: 2 },
    ]);
    // A message after the answer finds the channel released.
    window.__ovelReceive?.({ channel: (call.args.onEvent as { channel: number }).channel, message: "late" });
    expect(seen).toHaveLength(2);
  });
});

describe("listen", () => {
  it("subscribes through the shell, delivers pushes, and unsubscribes", async () => {
    const shell = new FakeShell();
    const payloads: unknown[] = [];
    const unlisten = await listen("ovel://pass-ran", (e) => payloads.push(e.payload));
    const [sub] = shell.callsOf("plugin:event|listen");
    expect(sub.args).toEqual({ event: "ovel://pass-ran", target: { kind: "Any" }, handler: expect.any(Number) });

    shell.emit("ovel://pass-ran", "triage");
    shell.emit("ovel://index-synced", null);
    await settle();
    expect(payloads).toEqual(["triage"]);

    await unlisten();
    expect(shell.callsOf("plugin:event|unlisten")[0].args).toEqual({ event: "ovel://pass-ran", eventId: 1 });
    window.__ovelReceive?.({ event: "ovel://pass-ran", payload: "again" });
    expect(payloads).toEqual(["triage"]);
  });

  it("keeps two subscriptions to one event apart", async () => {
    new FakeShell();
    const a: unknown[] = [];
    const b: unknown[] = [];
    const offA = await listen("ovel://quest", (e) => a.push(e.payload));
    await listen("ovel://quest", (e) => b.push(e.payload));
    await offA();
    window.__ovelReceive?.({ event: "ovel://quest", payload: 1 });
    expect(a).toEqual([]);
    expect(b).toEqual([1]);
  });
});
