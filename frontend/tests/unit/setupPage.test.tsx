import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { ViewGivenMap } from "../../src/frame/given";
import type { Availability } from "../../src/ipc/models";
import type { ReaderStatus } from "../../src/ipc/reader";
import { destinationLine, headingLead, readerAction, readerLine, readerTrouble, routeButtons, workProgress } from "../../src/setup/lines";
import { setupSteps, summarise, type SetupFacts } from "../../src/setup/steps";
import SetupView from "../../src/views/setup/SetupView";

const reader = (over: Partial<ReaderStatus> = {}): ReaderStatus => ({
  installed: true,
  running: true,
  model: "llama3.1:8b",
  canInstall: true,
  remote: false,
  error: null,
  work: null,
  ...over,
});
const route = (r: Availability["route"], ready: boolean, why: string | null = null): Availability => ({ route: r, ready, why, models: [] });
const allDone: SetupFacts = { folder: true, routes: [route("local", true)], mailboxes: 1, reader: reader() };

describe("set-up steps", () => {
  it.each<[string, Partial<SetupFacts>, ReturnType<typeof setupSteps>[keyof ReturnType<typeof setupSteps>]]>([
    ["folder", { folder: null }, "unknown"],
    ["folder", { folder: true }, "done"],
    ["folder", { folder: false }, "open"],
    ["destination", { routes: null }, "unknown"],
    ["destination", { routes: [] }, "unknown"],
    ["destination", { routes: [route("local", false), route("claude", true)] }, "done"],
    ["destination", { routes: [route("local", false), route("claude", false)] }, "open"],
    ["mail", { mailboxes: null }, "unknown"],
    ["mail", { mailboxes: 2 }, "done"],
    ["mail", { mailboxes: 0 }, "open"],
    ["reader", { reader: null }, "unknown"],
    ["reader", { reader: reader() }, "done"],
    ["reader", { reader: reader({ model: null }) }, "open"],
    ["reader", { reader: reader({ running: false }) }, "open"],
    // Ready while work still runs (a model being replaced) counts as done.
    ["reader", { reader: reader({ work: { phase: "pulling", done: 1, total: 2 } }) }, "done"],
  ])("%s with %j is %s", (step, facts, state) => {
    expect(setupSteps({ ...allDone, ...facts })[step as keyof ReturnType<typeof setupSteps>]).toBe(state);
  });

  it("leads with the first open step in the fixed order, whatever is unknown before it", () => {
    expect(summarise({ ...allDone, folder: null, mailboxes: 0, reader: reader({ model: null }) })).toMatchObject({
      leading: "mail",
      open: 2,
      allKnown: false,
    });
    expect(summarise({ ...allDone, reader: reader({ running: false }) }).leading).toBe("reader");
    expect(summarise(allDone)).toMatchObject({ leading: null, open: 0, allKnown: true });
  });

  it.each([
    [0, "Ovel is "],
    [1, "One thing and Ovel is "],
    [3, "3 things and Ovel is "],
  ])("with %d open the heading begins %j", (open, lead) => expect(headingLead(open)).toBe(lead));
});

describe("the route picker", () => {
  it("says which route can answer and what the picker is set to", () => {
    const routes = [route("local", false, "Ollama is not running"), route("claude", true), route("openai", true)];
    expect(destinationLine("done", routes, "claude")).toBe("Claude can answer, and is what runs.");
    expect(destinationLine("done", routes, "ovel")).toBe("Claude can answer, and the picker is set to Ovel Cloud.");
    expect(destinationLine("open", [route("local", false)], "local")).toBe("Ovel needs one model it can reach. Any of these will do.");
    expect(destinationLine("unknown", [], "local")).toBe("Asking which of the three can answer…");
  });

  it("lights only the chosen ready route, and a route that cannot answer gives its reason and is disabled", () => {
    const buttons = routeButtons([route("local", true), route("claude", false, "No Anthropic key is saved."), route("openai", true)], "local");
    expect(buttons).toEqual([
      { route: "local", name: "Your Machine", lit: true, state: "runs your work", disabled: false },
      { route: "claude", name: "Claude", lit: false, state: "No Anthropic key is saved.", disabled: true },
      { route: "openai", name: "OpenAI", lit: false, state: "ready", disabled: false },
    ]);
    expect(routeButtons([route("claude", false, "why")], "claude")[0]).toMatchObject({ lit: false, state: "why" });
  });
});

describe("the reader line", () => {
  it.each([
    [{ phase: "downloading", done: 42, total: 100 }, "Downloading Ollama… 42%", { fill: 0.42, indeterminate: false }],
    [{ phase: "downloading", done: 2, total: 3 }, "Downloading Ollama… 66%", { fill: 2 / 3, indeterminate: false }],
    [{ phase: "pulling", done: 150, total: 100 }, "Downloading the model Ovel reads with… 100%", { fill: 1, indeterminate: false }],
    [{ phase: "pulling", done: 5, total: 0 }, "Downloading the model Ovel reads with…", { fill: 0.3, indeterminate: true }],
    [{ phase: "downloading", done: null, total: 100 }, "Downloading Ollama…", { fill: 0.3, indeterminate: true }],
    [{ phase: "verifying", done: 1, total: 2 }, "Checking Ollama’s signature… 50%", null],
    [{ phase: "installing" }, "Installing Ollama…", null],
    [{ phase: "starting" }, "Turning Ollama on…", null],
  ])("work %j reads %j", (work, line, bar) => {
    const p = workProgress(work);
    expect(p.line).toBe(line);
    if (bar === null) expect(p.bar).toBeNull();
    else expect(p.bar).toMatchObject(bar);
  });

  it.each<[Partial<ReaderStatus> | null, string, string | null]>([
    [null, "checking", null],
    [{ work: { phase: "installing" }, remote: true, model: null }, "work", null],
    [{}, "ready", null],
    [{ remote: true, running: false, model: null }, "remote", null],
    [{ running: true, model: null }, "on", "download"],
    [{ running: false, model: null }, "off", "turnOn"],
    [{ running: false, model: null, canStart: true }, "off", "turnOn"],
    // It answered before from somewhere Ovel cannot start: stopped, not missing, and no button.
    [{ running: false, model: null, canStart: false }, "stopped", null],
    [{ installed: false, running: false, model: null }, "absent", "install"],
    [{ installed: false, running: false, model: null, canInstall: false }, "absent", "get"],
  ])("status %j: line %s, button %s", (over, kind, action) => {
    const s = over === null ? null : reader(over);
    expect(readerLine(s).kind).toBe(kind);
    expect(readerAction(s)).toBe(action);
  });

  it("suggests llama3.1 only beside a gemma3 model", () => {
    expect(readerLine(reader({ model: "gemma3:4b" }))).toEqual({ kind: "ready", model: "gemma3:4b", steadier: true });
    expect(readerLine(reader({ model: "llama3.1:8b" }))).toMatchObject({ steadier: false });
  });

  it("shows the status's trouble only while no work runs", () => {
    expect(readerTrouble(reader({ running: false, error: "Ollama did not start." }))).toBe("Ollama did not start.");
    expect(readerTrouble(reader({ error: "x", work: { phase: "starting" } }))).toBeNull();
    expect(readerTrouble(null)).toBeNull();
  });
});

describe("the set-up page", () => {
  const given = (facts: SetupFacts, localOnly = false): ViewGivenMap["setup"] => ({
    accountEmail: "ada@example.com",
    localOnly,
    facts,
    workspace: { path: "/home/ada/work", docs: 0, readable: 1, readableCapped: false, claude: null },
    folderBusy: false,
    attachFolder: () => {},
    chatRoute: "local",
    chooseRoute: () => {},
    connectMailbox: () => {},
    setUpReader: () => {},
    dismiss: () => {},
  });

  it.each([
    [allDone, "Ovel is yours.", false],
    [{ ...allDone, mailboxes: 0 }, "One thing and Ovel is yours.", true],
    [{ ...allDone, folder: false, mailboxes: 0, reader: reader({ installed: false, running: false, model: null }) }, "3 things and Ovel is yours.", true],
  ])("heads %#: %j, with a foot: %s", (facts, heading, foot) => {
    render(<SetupView {...given(facts)} />);
    const h = screen.getByRole("heading", { level: 1 });
    expect(h.textContent).toBe(heading);
    expect(h.querySelector("em")?.textContent).toBe("yours");
    expect(screen.queryByRole("button", { name: "Not now — take this out of my rail" }) !== null).toBe(foot);
  });

  it("claims a sign-in only when there is one", () => {
    const first = () => screen.getAllByRole("listitem")[0];
    const { unmount } = render(<SetupView {...given(allDone)} />);
    expect(first().textContent).toContain("Signed in");
    expect(first().textContent).toContain("Ovel knows you as ada@example.com.");
    unmount();
    render(<SetupView {...given(allDone, true)} />);
    expect(first().textContent).toContain("No account needed");
    expect(first().textContent).not.toMatch(/Signed in|reachable/);
  });

  // Texts true in the state shown: local-only, the mailbox step names the
  // kind that needs no account; a build without a download offers no
  // one-click install.
  it.each([
    [false, true, /^Outlook or Gmail, read into a local index/, /Installing takes one click/],
    [true, false, /^Any mailbox that speaks IMAP, Gmail included/, /Put the ollama program on your PATH/],
  ])("local-only %s, a download %s: the mailbox and reader lines", (localOnly, canInstall, mail, readerSays) => {
    const absent = reader({ installed: false, running: false, model: null, canInstall });
    const { container } = render(<SetupView {...given({ ...allDone, mailboxes: 0, reader: absent }, localOnly)} />);
    const says = [...container.querySelectorAll(".setup-say")].map((e) => e.textContent ?? "");
    expect(says.some((t) => mail.test(t))).toBe(true);
    expect(says.some((t) => readerSays.test(t))).toBe(true);
    expect(says.some((t) => (canInstall ? /on your PATH/ : /one click/).test(t))).toBe(false);
  });

  it("draws the leading step's button as the primary one and the other open steps' quietly", () => {
    render(<SetupView {...given({ ...allDone, folder: false, mailboxes: 0 })} />);
    expect(screen.getByRole("button", { name: "Choose a folder…" }).className).toBe("go");
    expect(screen.getByRole("button", { name: "Connect a mailbox…" }).className).toBe("do");
  });
});
