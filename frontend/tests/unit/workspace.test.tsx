import { act, renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { folderName, localDate, useWorkspace } from "../../src/hooks/useWorkspace";
import { FakeShell, settle } from "./fakeShell";

const info = (path: string) => ({ path, docs: 0, readable: 3, readableCapped: false, claude: null });
const flush = () => act(() => settle());

describe("workspace folder", () => {
  it("restores the stored folder at start", async () => {
    localStorage.setItem("ovel.workspace", JSON.stringify("/home/me/notes"));
    const shell = new FakeShell().on("attach_workspace", (c) => c.ok(info(String(c.args.path))));
    const { result } = renderHook(() => useWorkspace());
    await flush();
    expect(shell.callsOf("attach_workspace")[0].args).toEqual({ path: "/home/me/notes", today: localDate() });
    expect(localDate()).toMatch(/^\d{4}-\d{2}-\d{2}$/);
    expect(result.current.workspace?.path).toBe("/home/me/notes");
    expect(result.current.settled).toBe(true);
  });

  it("forgets a stored folder that is gone, without an error", async () => {
    localStorage.setItem("ovel.workspace", JSON.stringify("/gone"));
    new FakeShell().on("attach_workspace", (c) => c.err("`/gone` is not a folder"));
    const { result } = renderHook(() => useWorkspace());
    expect(result.current.settled).toBe(false);
    await flush();
    expect(result.current.settled).toBe(true);
    expect(result.current.workspace).toBeNull();
    expect(result.current.error).toBeNull();
    expect(localStorage.getItem("ovel.workspace")).toBe("null");
  });

  it("settles at once with nothing stored, or something unreadable", async () => {
    localStorage.setItem("ovel.workspace", "{not json");
    const shell = new FakeShell();
    const { result } = renderHook(() => useWorkspace());
    await flush();
    expect(result.current.settled).toBe(true);
    expect(shell.calls).toHaveLength(0);
  });

  it("attaches a chosen folder, and leaves everything as it was when the dialog is cancelled", async () => {
    const shell = new FakeShell().on("attach_workspace", (c) => c.ok(info(String(c.args.path))));
    const { result } = renderHook(() => useWorkspace());
    await flush();

    shell.on("plugin:dialog|open", null);
    await act(() => result.current.attach());
    expect(shell.callsOf("plugin:dialog|open")[0].args).toEqual({
      options: { directory: true, multiple: false, title: "Attach a folder" },
    });
    expect(result.current.workspace).toBeNull();
    expect(result.current.error).toBeNull();
    expect(result.current.busy).toBe(false);

    shell.on("plugin:dialog|open", "/home/me/work");
    await act(() => result.current.attach());
    expect(result.current.workspace?.path).toBe("/home/me/work");
    expect(JSON.parse(localStorage.getItem("ovel.workspace")!)).toBe("/home/me/work");

    act(() => result.current.detach());
    expect(result.current.workspace).toBeNull();
    expect(localStorage.getItem("ovel.workspace")).toBe("null");
  });

  it("shows why an attach failed", async () => {
    new FakeShell()
      .on("plugin:dialog|open", "/locked")
      .on("attach_workspace", (c) => c.err("cannot read `/locked`: permission denied"));
    const { result } = renderHook(() => useWorkspace());
    await flush();
    await act(() => result.current.attach());
    expect(result.current.error).toBe("cannot read `/locked`: permission denied");
    expect(result.current.busy).toBe(false);
  });

  it.each([
    ["/home/me/notes", "notes"],
    ["/home/me/notes/", "notes"],
    ["C:\\Users\\me\\Work\\", "Work"],
    ["/", "/"],
    ["", ""],
  ])("names the folder of %j", (path, name) => expect(folderName(path)).toBe(name));
});
