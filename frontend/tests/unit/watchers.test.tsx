import { act, render, renderHook, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { Notice } from "../../src/components/Notice";
import { mailConnectImap } from "../../src/ipc/commands";
import { asBrief, bodyView, useBodies, useBrief, usePassStatus } from "../../src/loaders/watchers";
import { FakeShell, settle } from "./fakeShell";

const flush = () => act(() => settle());
const goodBrief = {
  id: "b1",
  for_date: "2025-03-02",
  headline: null,
  content: "…",
  generated_at: "2025-03-02T06:00:00.000Z",
  is_today: true,
};

describe("brief", () => {
  it.each([
    ["a brief", goodBrief, true],
    ["a brief with a headline", { ...goodBrief, headline: "Three things" }, true],
    ["a list", [goodBrief], false],
    ["no headline field", { ...goodBrief, headline: undefined }, false],
    ["a date that is not text", { ...goodBrief, for_date: 20250302 }, false],
    ["is_today as text", { ...goodBrief, is_today: "yes" }, false],
    ["null", null, false],
  ])("accepts %s: %s", (_, value, ok) => expect(asBrief(value) !== null).toBe(ok));

  it("reads again when the permission changes and reports failures only while permitted", async () => {
    const shell = new FakeShell().on("brief", (c) => c.err({ kind: "NotSignedIn", message: "Sign in to see the brief." }));
    const { result, rerender } = renderHook(({ scopes }) => useBrief(scopes), {
      initialProps: { scopes: null as string[] | null },
    });
    await flush();
    expect(result.current.permitted).toBeNull();
    expect(result.current.error).toBeNull();
    rerender({ scopes: ["ovel.brief.read"] });
    await flush();
    expect(shell.callsOf("brief")).toHaveLength(2);
    expect(result.current.error).toEqual({ kind: "NotSignedIn", message: "Sign in to see the brief." });

    shell.on("brief", { not: "a brief" });
    act(() => result.current.reload());
    await flush();
    expect(result.current.brief).toBeNull();
    expect(result.current.error).toBeNull();
  });
});

describe("a brief written while the page is open", () => {
  const later = { ...goodBrief, content: "Rewritten.", generated_at: "2025-03-02T15:30:00.000Z" };
  it.each([
    ["the brief pass", ["brief", "today's brief written"], true],
    ["the pull from other computers", ["gensync", "2 pulled"], true],
    ["the triage pass", ["triage", "3 kept of 12"], false],
    ["a payload that is not a pair", "brief", false],
  ])("after %s, the page shows the new one: %s", async (_, payload, reread) => {
    const shell = new FakeShell().on("brief", goodBrief);
    const { result } = renderHook(() => useBrief(["ovel.brief.read"]));
    await flush();
    expect(result.current.brief?.generated_at).toBe(goodBrief.generated_at);
    shell.on("brief", later);
    shell.emit("ovel://pass-ran", payload);
    await flush();
    expect(result.current.brief?.generated_at).toBe(reread ? later.generated_at : goodBrief.generated_at);
    expect(shell.callsOf("brief")).toHaveLength(reread ? 2 : 1);
  });
});

describe("pass status", () => {
  it("reads on start and on each pass that ran; anything but a list is empty", async () => {
    const shell = new FakeShell().on("pass_status", { oops: true });
    const { result } = renderHook(() => usePassStatus());
    await flush();
    expect(result.current.rows).toEqual([]);
    shell.on("pass_status", [{ key: "triage", says: "Reading" }]);
    shell.emit("ovel://pass-ran", "triage");
    await flush();
    expect(result.current.byKey("triage")?.says).toBe("Reading");
    expect(result.current.byKey("brief")).toBeNull();
    shell.on("pass_status", (c) => c.err("store is locked"));
    shell.emit("ovel://pass-ran", "triage");
    await flush();
    expect(result.current.rows).toEqual([]);
  });
});

describe("pass status when mail comes", () => {
  // Connecting a mailbox overtakes what triage said before there was one;
  // the row says so at once, not after triage's next run.
  it.each([
    ["a mailbox connected from this window", () => mailConnectImap("a@b.c", "x")],
    ["the hosted mailbox synced", (shell: FakeShell) => shell.emit("ovel://index-synced", { ok: true })],
    ["the background mail pass", (shell: FakeShell) => shell.emit("ovel://pass-ran", ["mail", "3 new"])],
  ])("reads the rows again after %s", async (_, come: (shell: FakeShell) => unknown) => {
    const before = { key: "triage", lastOk: false, lastOutcome: "no mailbox connected, so Ovel does not know your own address yet", stale: false };
    const shell = new FakeShell().on("pass_status", [before]).on("mail_connect_imap", { id: "a" });
    const { result } = renderHook(() => usePassStatus());
    await flush();
    expect(result.current.byKey("triage")?.stale).toBe(false);
    shell.on("pass_status", [{ ...before, stale: true }]);
    await act(async () => {
      await come(shell);
    });
    await flush();
    expect(result.current.byKey("triage")?.stale).toBe(true);
  });
});

describe("message bodies", () => {
  it("keeps the first answer per id and the failure's message", async () => {
    const shell = new FakeShell().on("email", (c) =>
      c.args.id === "bad" ? c.err({ kind: "NotFound", message: "No such message." }) : c.ok({ id: c.args.id, body_text: "v1" }),
    );
    const { result, rerender } = renderHook(({ ids }) => useBodies(ids, true), { initialProps: { ids: ["a"] } });
    await flush();
    shell.on("email", (c) => c.ok({ id: c.args.id, body_text: "v2" }));
    rerender({ ids: ["a", "b"] });
    await flush();
    expect(result.current.bodies.a.body_text).toBe("v1");
    expect(result.current.bodies.b.body_text).toBe("v2");
    shell.on("email", (c) => c.err({ kind: "NotFound", message: "No such message." }));
    rerender({ ids: ["a", "b", "bad"] });
    await flush();
    expect(result.current.failed).toEqual({ bad: "No such message." });
  });

  it("asks nothing while disabled, asks each id once, and keeps an answer that was on its way when the list changed", async () => {
    const shell = new FakeShell();
    const { result, rerender } = renderHook(({ ids, on }) => useBodies(ids, on), {
      initialProps: { ids: ["a"], on: false },
    });
    await flush();
    expect(shell.calls).toHaveLength(0);
    rerender({ ids: ["a"], on: true });
    const slow = await shell.next("email");
    // More ids come while the first is on its way: only the new one is asked.
    rerender({ ids: ["a", "c"], on: true });
    (await shell.next("email")).ok({ id: "c", body_text: "c" });
    slow.ok({ id: "a", body_text: "a" });
    await flush();
    expect(result.current.bodies.a?.body_text).toBe("a");
    expect(result.current.bodies.c?.body_text).toBe("c");
    rerender({ ids: ["c"], on: true });
    rerender({ ids: ["a", "c"], on: true });
    await flush();
    expect(shell.callsOf("email").map((c) => c.args.id)).toEqual(["a", "c"]);
  });

  it.each([
    [{ id: "x", body_text: "  hello " }, null, { kind: "text", text: "hello" }],
    [{ id: "x", body_text: " ", body_state: "purged", body_purged_at: "2025-01-01" }, null, { kind: "purged", at: "2025-01-01" }],
    [{ id: "x", body_text: null, body_state: "purged" }, null, { kind: "purged", at: "" }],
    [{ id: "x", body_text: "", body_state: "pending" }, null, { kind: "absent", state: "pending" }],
    [null, null, { kind: "loading" }],
    [{ id: "x", body_text: "hi" }, "No such message.", { kind: "error", error: "No such message." }],
  ])("body view of %o with error %o", (body, error, view) => expect(bodyView(body, error)).toEqual(view));
});

describe("notice", () => {
  it.each([
    [{ localOnly: true, permitted: true }, "This Ovel runs on your machine only.", []],
    [{ permitted: false }, "Ovel can read your mail, but this app signed in before it was allowed to.", ["Sign in again"]],
    [{ permitted: null }, "Ovel hasn’t confirmed this session yet.", []],
    [{ permitted: true, error: { kind: "NotSignedIn", message: "Sign in first." } }, "Sign in first.", ["Sign in"]],
    [{ permitted: true, error: { kind: "TierRequired", message: "Needs a paid plan." } }, "Needs a paid plan.", []],
    [{ permitted: true, error: { kind: "Other", message: "could not reach Ovel" } }, "could not reach Ovel", ["Try again"]],
    [{ permitted: true, empty: true, emptyLine: "Nothing new." }, "Nothing new.", []],
  ])("%o", (props, lead, buttons) => {
    render(<Notice subject="your mail" {...props} />);
    expect(screen.getByText(lead)).toBeTruthy();
    expect(screen.queryAllByRole("button").map((b) => b.textContent)).toEqual(buttons);
  });

  it("names the subject with a capital in the unconfirmed line, and shows nothing otherwise", () => {
    const { container, rerender } = render(<Notice subject="your calendar" permitted={null} />);
    expect(container.textContent).toContain("Your calendar will appear once Ovel can be reached.");
    rerender(<Notice subject="your calendar" permitted={true} />);
    expect(container.textContent).toBe("");
  });
});
