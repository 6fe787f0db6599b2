import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { Collapsible } from "../../src/components/Collapsible";
import { NavList } from "../../src/components/NavList";
import { SearchField } from "../../src/components/SearchField";

describe("collapsible panel", () => {
  it("opens by default, names the body it controls, and shows the empty line when empty", () => {
    const { rerender } = render(
      <Collapsible title="People" trailing={<span>3</span>} empty emptyLine="Nobody yet.">
        <p>Ada</p>
      </Collapsible>,
    );
    const toggle = screen.getByRole("button", { name: /People/ });
    expect(toggle.getAttribute("aria-expanded")).toBe("true");
    expect(document.getElementById(toggle.getAttribute("aria-controls")!)?.textContent).toBe("Nobody yet.");
    expect(screen.queryByText("Ada")).toBeNull();
    fireEvent.click(toggle);
    expect(toggle.getAttribute("aria-expanded")).toBe("false");
    expect(screen.queryByText("Nobody yet.")).toBeNull();

    rerender(
      <Collapsible title="People" defaultOpen={false} empty>
        <p>Ada</p>
      </Collapsible>,
    );
    fireEvent.click(toggle);
    expect(document.querySelector(".panel-body")?.textContent).toBe("");
  });
});

describe("search field", () => {
  function Field({ onSubmit }: { onSubmit: (v: string) => void }) {
    const [value, setValue] = useState("");
    return <SearchField value={value} onChange={setValue} onSubmit={onSubmit} placeholder="Search mail" />;
  }

  it("offers Clear only with text, and Clear submits the empty text", () => {
    const submit = vi.fn();
    render(<Field onSubmit={submit} />);
    expect(screen.queryByRole("button", { name: "Clear" })).toBeNull();
    fireEvent.change(screen.getByRole("searchbox", { name: "Search mail" }), { target: { value: "invoice" } });
    fireEvent.click(screen.getByRole("button", { name: "Search" }));
    expect(submit).toHaveBeenLastCalledWith("invoice");
    fireEvent.click(screen.getByRole("button", { name: "Clear" }));
    expect(submit).toHaveBeenLastCalledWith("");
    expect((screen.getByRole("searchbox") as HTMLInputElement).value).toBe("");
  });
});

describe("navigation list", () => {
  it("marks the current and toggled items and shows counts above 0 with separators", () => {
    const select = vi.fn();
    render(
      <NavList
        label="Ovel"
        current="mail"
        toggled={["settings"]}
        onSelect={select}
        groups={[
          { items: [{ id: "day", label: "The day" }, { id: "mail", label: "Mail", count: 12345 }] },
          { heading: "More", items: [{ id: "tasks", label: "Tasks", count: 0 }, { id: "settings", label: "Settings" }] },
        ]}
      />,
    );
    const nav = screen.getByRole("navigation", { name: "Ovel" });
    const pressed = [...nav.querySelectorAll("button")].map((b) => [b.textContent, b.getAttribute("aria-pressed")]);
    expect(pressed).toEqual([
      ["The day", "false"],
      ["Mail12,345", "true"],
      ["Tasks", "false"],
      ["Settings", "true"],
    ]);
    expect(screen.getByText("More")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Tasks" }));
    expect(select).toHaveBeenCalledWith("tasks");
  });
});
