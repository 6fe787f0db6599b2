import { describe, expect, it } from "vitest";
import type { PassStatus } from "../../src/ipc/passes";
import { countLine } from "../../src/views/settings/FilingSection";
import {
  intervalText,
  modelTime,
  normaliseAddress,
  platformName,
  readFocus,
  readOwnerAddresses,
  receivedLine,
  resultLine,
  syncLine,
  timingLine,
} from "../../src/views/settings/rules";
import { deliveryWords } from "../../src/views/settings/texts";
import { readPersonal, samePrefs, toggled } from "../../src/views/settings/personal";
import { byDay, dayLabel, debugDuration } from "../../src/views/settings/debugLog";
import { readStats, summaryResult, summaryStep, syncResult, syncStep, usageDuration } from "../../src/views/settings/data";
import { updatesLine } from "../../src/views/settings/AppSections";

const NOW = new Date("2026-03-12T12:00:00Z");
const ago = (s: number) => new Date(NOW.getTime() - s * 1000).toISOString();

describe("what Ovel does", () => {
  it.each([
    [45, "every 45s"],
    [60, "every minute"],
    [90, "every 2 minutes"],
    [1800, "every 30 minutes"],
    [3540, "every 59 minutes"],
    [3570, "hourly"],
    [3600, "hourly"],
    [5400, "every 2 hours"],
  ])("%ss reads %s", (s, text) => expect(intervalText(s)).toBe(text));

  it.each([
    [0, "0 min"],
    [59, "59 min"],
    [120, "2 h"],
    [125, "2 h 5 min"],
  ])("%s model minutes read %s", (m, text) => expect(modelTime(m)).toBe(text));

  const pass = (p: Partial<PassStatus>): PassStatus => ({
    key: "mail",
    says: "Reads new mail",
    everySeconds: 300,
    lastRunAt: null,
    lastOutcome: null,
    lastOk: null,
    unfinishedSince: null,
    needsAuth: false,
    needsWindow: false,
    ...p,
  });

  it("writes the timing line with what the pass needs", () => {
    expect(timingLine(pass({ lastRunAt: ago(100) }), false, NOW)).toBe("every 5 minutes · last 2 minutes ago");
    expect(timingLine(pass({ needsAuth: true }), true, NOW)).toBe("every 5 minutes · last not yet · your mailboxes only");
    expect(timingLine(pass({ needsAuth: true }), false, NOW)).toBe("every 5 minutes · last not yet · partly needs you signed in");
    expect(timingLine(pass({ key: "brief", needsAuth: true, needsWindow: true }), false, NOW)).toBe(
      "every 5 minutes · last not yet · needs you signed in · needs the app open",
    );
  });

  it("prefers this session's run, then a run still going, then the last outcome", () => {
    const p = pass({ unfinishedSince: ago(30), lastOutcome: "Read 4.", lastOk: false });
    expect(resultLine(p, "Nothing new.", NOW)).toEqual({ text: "Nothing new.", trouble: false });
    // A run now that failed reads as trouble once its outcome is recorded.
    const failed = "0 new from your mailboxes · could not reach localhost's mail server: connection refused";
    expect(resultLine(pass({ lastOutcome: failed, lastOk: false }), failed, NOW)).toEqual({ text: failed, trouble: true });
    expect(resultLine(pass({ lastOutcome: failed, lastOk: true }), failed, NOW)).toEqual({ text: failed, trouble: false });
    expect(resultLine(p, undefined, NOW)).toEqual({ text: "Started just now, still going", trouble: false });
    expect(resultLine(pass({ lastOutcome: "No network.", lastOk: false }), undefined, NOW)).toEqual({
      text: "Not working · No network.",
      trouble: true,
    });
    expect(resultLine(pass({ lastOutcome: "Read 4.", lastOk: true }), undefined, NOW)).toEqual({ text: "Read 4.", trouble: false });
    expect(resultLine(pass({}), undefined, NOW)).toBeNull();
    // An outcome from before the mail now here is not shown as the current state.
    expect(resultLine(pass({ lastOutcome: "no mail indexed yet", lastOk: false, stale: true }), undefined, NOW)).toEqual({
      text: "Runs again soon, now that your mail is here.",
      trouble: false,
    });
    // Where the pass waits, the row says why rather than that it runs soon.
    const paused = "Waits until you choose a pace: background reading is paused.";
    expect(resultLine(pass({ lastOutcome: "no mail indexed yet", lastOk: false, stale: true, nextRun: paused }), undefined, NOW)).toEqual({
      text: paused,
      trouble: false,
    });
    expect(resultLine(pass({ unfinishedSince: ago(30), lastOutcome: "no mail indexed yet", lastOk: false, stale: true }), undefined, NOW)?.text).toBe(
      "Started just now, still going",
    );
  });

  it("leaves the default out of a kind's count line when the choice is the default", () => {
    const k = { kind: "security", offers: ["add", "suggest", "hide"] as const, open: 3, added: 0, choice: "suggest" as const, defaultChoice: "suggest" as const };
    expect(countLine({ ...k, offers: [...k.offers] })).toBe("3 waiting now");
    expect(countLine({ ...k, offers: [...k.offers], added: 2, choice: "hide" })).toBe("3 waiting now · 2 added by Ovel · default: suggest it");
  });
});

describe("devices and syncing", () => {
  const last = { at: ago(100), trouble: null, paid: true, pushed: 3, pulled: 1, stale: 0, refused: 0, more: false };
  it.each([
    ["no pass", null, "Not synced yet.", false],
    ["nothing stale or refused", { last, received: [] }, "3 sent · 1 received · 2 minutes ago", false],
    ["everything", { last: { ...last, stale: 2, refused: 1, more: true }, received: [] }, "3 sent · 1 received · 2 already newer elsewhere · 1 refused by Ovel · more on the next pass · 2 minutes ago", false],
    ["trouble", { last: { ...last, trouble: "Ovel refused the device." }, received: [] }, "Ovel refused the device. · 2 minutes ago", true],
    ["not paid", { last: { ...last, paid: false }, received: [] }, "This computer is registered. Syncing what Ovel writes between computers is part of the paid plan. · 2 minutes ago", false],
  ])("%s", (_n, status, text, trouble) => expect(syncLine(status, NOW)).toEqual({ text, trouble }));

  it("counts what came from other computers in words, and names platforms", () => {
    expect(receivedLine([{ kind: "brief", count: 2 }, { kind: "obligation", count: 1 }])).toBe(
      "From your other computers: 2 briefs, 1 thing owed",
    );
    expect(receivedLine([{ kind: "summary", count: 1 }, { kind: "widget", count: 4 }])).toBe(
      "From your other computers: 1 conversation summary, 4 widget",
    );
    expect(receivedLine([])).toBeNull();
    expect(["macos", "linux", "windows", "beos"].map(platformName)).toEqual(["Mac", "Linux", "Windows", "beos"]);
  });
});

describe("addresses and notifications", () => {
  it.each([
    [" Old@Example.COM ", "old@example.com"],
    ["o'brien+x@mail.example.co.uk", "o'brien+x@mail.example.co.uk"],
    ["a@b", null],
    ["a@b.c", null],
    ["a.@b.co", null],
    ["o'@b.co", null],
    ["a@-b.co", null],
    ["a@b.c0", null],
    ["a b@c.co", null],
  ])("%j → %j", (text, address) => expect(normaliseAddress(text)).toBe(address));

  it("takes only answers with the three lists of texts", () => {
    expect(readOwnerAddresses({ signedIn: ["a@b.co"], connected: [], aliases: [] })).toEqual({ signedIn: ["a@b.co"], connected: [], aliases: [] });
    expect(readOwnerAddresses({ signedIn: [], connected: [] })).toBeNull();
    expect(readOwnerAddresses({ signedIn: [1], connected: [], aliases: [] })).toBeNull();
    expect(readOwnerAddresses(null)).toBeNull();
  });

  it("reads focus hours only in their one form", () => {
    expect(readFocus("22:00-08:00")).toEqual({ from: "22:00", to: "08:00" });
    expect(readFocus("22:00:00-08:00:00")).toBeNull();
    expect(readFocus("24:00-08:00")).toBeNull();
    expect(readFocus(null)).toBeNull();
  });

  it.each([
    ["shown", null, "Shown"],
    ["shown", "2026-01-01T00:00:00Z", "Shown · opened"],
    ["held", null, "Held for after focus hours"],
    ["coalesced", null, "Counted in one banner"],
    ["off", null, "Not shown · notifications off"],
    ["failed", null, "The system would not show it"],
    ["expired", null, "Not shown · no longer news when focus hours ended"],
    ["resolved", null, "Not shown · already settled by a later message"],
  ])("delivery %s (opened %s) reads %s", (d, opened, words) => expect(deliveryWords(d, opened)).toBe(words));
});

describe("personalization", () => {
  const prefs = { callMe: "", tone: "warm", length: "brief", traits: ["candid", "humor"], avoid: ["emoji"], instructions: "" };
  it("reads only answers of the one shape, a block that is not text as none", () => {
    expect(readPersonal({ prefs, block: "Be warm." })).toEqual({ prefs, block: "Be warm." });
    expect(readPersonal({ prefs, block: 7 })?.block).toBeNull();
    for (const bad of [
      null,
      { block: "x" },
      { prefs: { ...prefs, tone: "loud" } },
      { prefs: { ...prefs, length: undefined } },
      { prefs: { ...prefs, traits: ["candid", "nosy"] } },
      { prefs: { ...prefs, avoid: "emoji" } },
      { prefs: { ...prefs, callMe: null } },
    ])
      expect(readPersonal(bad)).toBeNull();
  });

  it("compares traits and avoid as sets", () => {
    const a = readPersonal({ prefs })!.prefs;
    expect(samePrefs(a, { ...a, traits: ["humor", "candid"] })).toBe(true);
    expect(samePrefs(a, { ...a, traits: ["humor"] })).toBe(false);
    expect(samePrefs(a, { ...a, instructions: " " })).toBe(false);
    expect(toggled(toggled(a.traits, "plain"), "plain")).toEqual(a.traits);
  });
});

describe("the debug log views", () => {
  it("words durations and groups consecutive records by day", () => {
    expect([0, 850, 999, 1000, 1540, 61_000].map(debugDuration)).toEqual(["0ms", "850ms", "999ms", "1.0s", "1.5s", "61.0s"]);
    const now = new Date("2026-03-10T12:00:00Z");
    const at = (a: string) => ({ kind: "http" as const, at: a, ok: true, duration_ms: 1 });
    const groups = byDay([at("2026-03-10T09:00:00Z"), at("2026-03-10T08:00:00Z"), at("2026-03-09T23:30:00Z"), at("nope"), at("2026-03-10T07:00:00Z")], now);
    expect(groups.map((g) => [g.label, g.calls.length])).toEqual([
      ["Today", 2],
      ["Yesterday", 1],
      ["Unknown", 1],
      ["Today", 1],
    ]);
    expect(dayLabel("2026-03-03T10:00:00Z", now)).toBe("3 Mar");
  });
});

describe("your data", () => {
  it("words the usage durations", () => {
    expect([null, 0, 850, 1500, 59_999, 60_000, 150_000].map(usageDuration)).toEqual(["", "0ms", "850ms", "1.5s", "60.0s", "1m", "2m"]);
  });

  it("words a sync's and a summary's steps and results, leaving out the empty parts", () => {
    expect(syncStep({ kind: "page", page: 2, inserted: 40, updated: 3 })).toEqual({ progress: "page 2 — 40 new, 3 updated" });
    expect(syncStep({ kind: "trouble", step: "bodies", message: "gone" })).toEqual({ trouble: "bodies: gone" });
    expect(syncStep({ kind: "listing" })).toBeNull();
    expect(syncResult({ inserted: 1, updated: 0, bodiesRescued: 0, chains: 4, truncated: false })).toBe("1 new, 0 updated · 4 conversations");
    expect(summaryStep({ kind: "chain", done: 1, of: 3, title: null, id: "c9" })).toEqual({ progress: "1 of 3 — c9" });
    expect(summaryResult({ summarised: 3, starved: 1, sentencesDropped: 2, failed: 1 })).toBe(
      "3 summarised · 1 too thin to summarise · 2 line(s) dropped for dates not in the messages · 1 failed",
    );
    expect(summaryResult({ summarised: 0, starved: 0, sentencesDropped: 0, failed: 0 })).toBe("0 summarised");
    expect(readStats([1])).toBeNull();
    expect(readStats({ messages: 3, lastTrouble: "" })).toMatchObject({ messages: 3, bytes: 0, lastTrouble: null });
  });
});

describe("the Updates section's line", () => {
  const at = new Date("2026-03-10T14:05:00Z").getTime();
  const base = { standing: null, progress: null, error: null, installed: false, checking: false, checkedAt: null };
  const noop = async () => {};
  const u = (p: object) => ({ ...base, check: noop, install: noop, relaunch: () => {}, ...p }) as Parameters<typeof updatesLine>[0];
  it.each([
    ["installed", u({ installed: true, progress: { step: "installed" } }), "Installed. Restart to finish."],
    ["installing", u({ progress: { step: "downloading", got: 1, total: 2 }, standing: { state: "ready", version: "1.2.0", current: "0.22.0" } }), "Installing…"],
    ["checking", u({ checking: true, standing: { state: "current", version: "0.22.0" } }), "Checking…"],
    ["no standing", u({}), "Checking…"],
    ["ready", u({ standing: { state: "ready", version: "1.2.0", current: "0.22.0" } }), "1.2.0 is available. You have 0.22.0."],
    ["current, not yet checked", u({ standing: { state: "current", version: "0.22.0" } }), "Up to date — 0.22.0."],
    ["current", u({ standing: { state: "current", version: "0.22.0" }, checkedAt: at }), "Up to date — 0.22.0. Checked at 14:05."],
    ["unreachable", u({ standing: { state: "unreachable", version: "0.22.0", why: "no network" }, checkedAt: at }), "Could not check — no network (tried at 14:05)"],
    ["idle", u({ standing: { state: "idle", version: "0.22.0", why: "This build does not update itself." } }), "This build does not update itself."],
  ])("%s", (_n, state, line) => expect(updatesLine(state)).toBe(line));
});
