// The Memory page where the frame offers no Settings: the way to "Your
// data" is plain text, not a button.
import { act, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import MemoryView from "../../src/views/memory/MemoryView";
import { FakeShell, settle } from "./fakeShell";

describe("the Memory page's foot", () => {
  it("is plain text without an opener, and a button with one", async () => {
    const shell = new FakeShell();
    shell.on("memory_list", []).on("eras_list", []);
    const { container, rerender } = render(<MemoryView openData={null} />);
    await act(() => settle());
    expect(container.querySelector(".memory-data")?.textContent).toBe(
      "Your mail on this computer, what Ovel sends, and how to delete either are in Settings › Your data.",
    );
    expect(screen.queryByRole("button", { name: "Settings › Your data" })).toBeNull();
    let opened = 0;
    rerender(<MemoryView openData={() => opened++} />);
    act(() => screen.getByRole("button", { name: "Settings › Your data" }).click());
    expect(opened).toBe(1);
  });
});
