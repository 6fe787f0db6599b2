import { describe, expect, it } from "vitest";
import type { DebugCall } from "../../src/ipc/report";
import { menuValues, rowTooltip } from "../../src/views/account/accountRules";
import { diagnosticsText, plainReport, renderCall } from "../../src/views/account/reportText";
import { NO_UPDATE_STATE, runningVersion, toastKey, updateLine, type UpdateState } from "../../src/views/account/updateLine";
import { SIGNED_OUT, EMPTY_IDENTITY } from "../../src/session/rules";

const ready = { state: "ready" as const, version: "1.2.0", current: "0.22.0", notes: "Faster." };
const u = (p: Partial<UpdateState>): UpdateState => ({ ...NO_UPDATE_STATE, ...p });

describe("the update line", () => {
  // One row per condition, in the order they are tried: the first match wins.
  it.each([
    ["installed", u({ installed: true, error: "x", standing: ready }), "Updated. Restart to use the new version.", "relaunch", "attention"],
    ["error", u({ error: "The download was cut short.", standing: ready }), "The download was cut short.", "install", "bad"],
    ["installing", u({ progress: { step: "installing" }, standing: ready }), "Installing…", null, "quiet"],
    ["downloading a third", u({ progress: { step: "downloading", got: 1, total: 3 } }), "Downloading… 33%", null, "quiet"],
    ["downloaded all", u({ progress: { step: "downloading", got: 500, total: 500 } }), "Downloading… 99%", null, "quiet"],
    ["no total", u({ progress: { step: "downloading", got: 500, total: 0 } }), "Downloading…", null, "quiet"],
    ["no standing", u({}), "Checking for updates…", null, "quiet"],
    ["ready", u({ standing: ready }), "Ovel 1.2.0 is out. You have 0.22.0.", "install", "attention"],
    ["current", u({ standing: { state: "current", version: "0.22.0" } }), "Ovel 0.22.0 · up to date", null, "quiet"],
    ["idle", u({ standing: { state: "idle", version: "0.22.0", why: "updates are off in this build" } }), "Ovel 0.22.0 · updates are off in this build", null, "quiet"],
    ["unreachable", u({ standing: { state: "unreachable", version: "0.22.0", why: "Could not reach Ovel." } }), "Could not reach Ovel.", null, "bad"],
  ])("%s", (_name, state, line, action, tone) => {
    expect(updateLine(state)).toEqual({ line, action, tone });
  });

  it("keys the toast so that a newer version, an error or an install shows it again", () => {
    expect(toastKey(u({ installed: true, progress: { step: "installed" } }))).toBe("restart");
    expect(toastKey(u({ progress: { step: "installing" } }))).toBe("progress");
    expect(toastKey(u({ error: "no", standing: ready }))).toBe("error");
    expect(toastKey(u({ standing: ready }))).toBe("ready-1.2.0");
    expect(toastKey(u({ standing: { ...ready, version: "1.3.0" } }))).toBe("ready-1.3.0");
    expect(toastKey(u({ standing: { state: "current", version: "0.22.0" } }))).toBeNull();
    expect(runningVersion(ready)).toBe("0.22.0");
    expect(runningVersion({ state: "current", version: "0.22.0" })).toBe("0.22.0");
  });
});

describe("the account row", () => {
  const account = { user: { name: "Ada", email: "ada@example.com", emails: null }, org: { id: "o" }, tier: null, scopes: [], client_id: null };
  it("names local-only, offline and signed-in founders", () => {
    const box = { ...EMPTY_IDENTITY, mailbox: { name: null, address: "grace.hopper@example.com" } };
    expect(menuValues({ ...SIGNED_OUT, localOnly: true }, box, "x")).toEqual({
      name: "Grace Hopper",
      status: "on this machine",
      email: "grace.hopper@example.com",
      waiting: false,
    });
    expect(menuValues({ ...SIGNED_OUT, localOnly: true }, EMPTY_IDENTITY, "x").name).toBe("This machine");
    expect(menuValues({ ...SIGNED_OUT, signedIn: true, offline: true, account }, EMPTY_IDENTITY, "Ada")).toEqual({
      name: "Signed in",
      status: "offline",
      email: "ada@example.com",
      waiting: true,
    });
    expect(menuValues({ ...SIGNED_OUT, signedIn: true, account }, EMPTY_IDENTITY, "Ada")).toEqual({
      name: "Ada",
      status: null,
      email: "ada@example.com",
      waiting: false,
    });
  });

  it("says what is missing before a waiting update, and the e-mail otherwise", () => {
    const update = updateLine(u({ standing: ready }));
    const quiet = updateLine(u({}));
    expect(rowTooltip(["ovel.me.read"], update, "a@b.co")).toMatch(/^Sign in again: Ovel cannot .+ with this session$/);
    expect(rowTooltip([], update, "a@b.co")).toBe("Ovel 1.2.0 is out. You have 0.22.0.");
    expect(rowTooltip([], quiet, "a@b.co")).toBe("a@b.co");
  });
});

const http = (at: string, patch: Partial<DebugCall> = {}): DebugCall => ({
  kind: "http",
  at,
  ok: true,
  status: 200,
  method: "GET",
  host: "api.example.com",
  path: "/v1/me",
  duration_ms: 42,
  ...patch,
});

describe("the report's diagnostics", () => {
  it("renders each kind of record, marking what is missing and cutting long texts", () => {
    expect(renderCall(http("2026-01-01T10:00:00Z", { sent: "a", response: "b" }))).toBe(
      "2026-01-01T10:00:00Z http GET api.example.com/v1/me → 200 ok 42ms\n  sent: a\n  got: b",
    );
    expect(
      renderCall({ kind: "http", at: "t", ok: false, status: null, method: null, host: null, path: null, duration_ms: 5, error: "e".repeat(801) }),
    ).toBe(`t http ? ? → — FAILED 5ms\n  error: ${"e".repeat(800)}…`);
    expect(
      renderCall({ kind: "ai", at: "t", ok: true, model: "qwen3:8b", route: "local", duration_ms: 900, sent: "x", redacted: true }),
    ).toBe("t ai qwen3:8b (local) → ok 900ms\n  (body withheld — Ovel account data)");
    expect(renderCall({ kind: "ai", at: "t", ok: true, duration_ms: 1, sent: "s".repeat(800) })).toBe(
      `t ai ? (?) → ok 1ms\n  sent: ${"s".repeat(800)}`,
    );
  });

  it("takes the newest records first and keeps within the budget counted in UTF-8 bytes", () => {
    const lineOf = (at: string, body: string) => renderCall(http(at, { sent: body }));
    const older = http("2026-01-01T09:00:00Z", { sent: "é" });
    const newest = http("2026-01-01T11:00:00Z", { sent: "x" });
    const middle = http("2026-01-01T10:00:00Z", { sent: "y" });
    expect(diagnosticsText([older, newest, middle]).split("\n").filter((l) => !l.startsWith(" "))).toEqual([
      "2026-01-01T11:00:00Z http GET api.example.com/v1/me → 200 ok 42ms",
      "2026-01-01T10:00:00Z http GET api.example.com/v1/me → 200 ok 42ms",
      "2026-01-01T09:00:00Z http GET api.example.com/v1/me → 200 ok 42ms",
    ]);

    // A budget that fits exactly two records, the é counting two bytes.
    const size = (t: string) => new TextEncoder().encode(t).length + 1;
    const budget = size(lineOf(newest.at, "x")) + size(lineOf(older.at, "é"));
    expect(diagnosticsText([older, newest], budget)).toBe(`${renderCall(newest)}\n${renderCall(older)}`);
    expect(diagnosticsText([older, newest], budget - 1)).toBe(renderCall(newest));
  });

  it("skips a newest record larger than the whole budget and still takes older ones", () => {
    // 80 cut texts of 800 characters each would be far beyond 64 KiB, but one
    // record holds at most three of them; so build the oversized one by count.
    const big = Array.from({ length: 40 }, (_, i) =>
      http(`2026-01-02T00:00:${String(i).padStart(2, "0")}Z`, { sent: "€".repeat(800), response: "€".repeat(800) }),
    );
    const small = http("2026-01-01T00:00:00Z");
    const text = diagnosticsText([small, ...big]);
    expect(new TextEncoder().encode(text).length).toBeLessThanOrEqual(65_536);
    expect(text.endsWith(renderCall(small))).toBe(true);
    expect(text.startsWith("2026-01-02T00:00:39Z")).toBe(true);

    const huge = http("2026-01-03T00:00:00Z", { sent: "x".repeat(800) });
    expect(diagnosticsText([small, huge], 100)).toBe(renderCall(small));
  });

  it("writes the plain-text report", () => {
    const report = {
      app_version: "0.22.0",
      os: "linux",
      arch: "x86_64",
      route: null,
      signed_in: false,
      install_id: "i-9",
      message: "The brief never came.",
      diagnostics: "line one\nline two",
    };
    expect(plainReport(report)).toBe(
      [
        "— Ovel problem report —",
        "Ovel 0.22.0 · linux/x86_64",
        "route: — · signed in: no",
        "install id: i-9",
        "",
        "The brief never came.",
        "",
        "— recent activity (redacted at capture) —",
        "line one\nline two",
      ].join("\n"),
    );
    expect(plainReport({ ...report, route: "local", signed_in: true, install_id: null, diagnostics: null })).toBe(
      "— Ovel problem report —\nOvel 0.22.0 · linux/x86_64\nroute: local · signed in: yes\ninstall id: —\n\nThe brief never came.",
    );
  });
});
