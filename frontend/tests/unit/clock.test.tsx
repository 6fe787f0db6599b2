// The clock: where its hands point, its note, and how often it moves.
import { act, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Clock } from "../../src/clock/Clock";
import { clockNote, handAngles, untilNext } from "../../src/clock/clock";

const now = new Date(2026, 2, 14, 9, 0); // Saturday 14 March 2026

describe("the clock", () => {
  it.each([
    [new Date(2026, 2, 14, 10, 8, 30), { hour: 304.25, minute: 51, second: 180 }],
    [new Date(2026, 2, 14, 0, 0, 0), { hour: 0, minute: 0, second: 0 }],
    [new Date(2026, 2, 14, 15, 45, 0), { hour: 112.5, minute: 270, second: 0 }],
  ])("%s", (d, hands) => {
    const a = handAngles(d);
    expect(a.hour).toBeCloseTo(hands.hour, 6);
    expect(a.minute).toBeCloseTo(hands.minute, 6);
    expect(a.second).toBe(hands.second);
  });

  it.each([
    [4, 59, "tomorrow is already written"],
    [5, 0, "before anyone else is up"],
    [8, 0, "the day is young"],
    [12, 0, "halfway"],
    [16, 0, "golden hour"],
    [19, 0, "winding down"],
    [21, 0, "tomorrow is already written"],
  ])("at %d:%d the note is “%s”", (h, m, note) => expect(clockNote(new Date(2026, 2, 14, h, m), "clear", null)).toBe(note));

  it("names the weather where the founder is", () => {
    expect(clockNote(now, "rain", "London")).toBe("London · raining");
    expect(clockNote(now, "clouds", "Porto")).toBe("Porto · cloudy");
    expect(untilNext(new Date(2026, 2, 14, 9, 0, 58, 250), "minute")).toBe(1750);
    expect(untilNext(new Date(2026, 2, 14, 9, 0, 58, 250), "second")).toBe(750);
  });
});

describe("the clock panel", () => {
  const prefer = (reduced: boolean) => {
    window.matchMedia = ((query: string) => ({
      matches: reduced && query.includes("prefers-reduced-motion"),
      media: query,
      addEventListener: () => {},
      removeEventListener: () => {},
    })) as unknown as typeof window.matchMedia;
  };
  const second = (c: HTMLElement) => c.querySelector(".clock-hand.is-second");
  const time = (c: HTMLElement) => c.querySelector(".clock-time")?.textContent;

  afterEach(() => {
    vi.useRealTimers();
    delete (window as { matchMedia?: unknown }).matchMedia;
  });

  it("moves every second with its second hand", () => {
    vi.useFakeTimers({ now: new Date(2026, 2, 14, 10, 8, 30) });
    prefer(false);
    const { container, getByRole } = render(<Clock weather="rain" place="London" />);
    expect(getByRole("group", { name: "Date, time and weather" }).textContent).toBe("10:08Saturday 14 MarchLondon · raining");
    expect(second(container)?.getAttribute("transform")).toBe("rotate(180 50 50)");
    act(() => void vi.advanceTimersByTime(1000));
    expect(second(container)?.getAttribute("transform")).toBe("rotate(186 50 50)");
  });

  it("with reduced motion has no second hand and moves on the minute", () => {
    vi.useFakeTimers({ now: new Date(2026, 2, 14, 10, 8, 30) });
    prefer(true);
    const { container } = render(<Clock weather="clear" place={null} />);
    const minute = () => container.querySelector(".clock-hand.is-minute")?.getAttribute("transform");
    expect(second(container)).toBeNull();
    expect(minute()).toBe("rotate(51 50 50)");
    act(() => void vi.advanceTimersByTime(29_000));
    expect(minute()).toBe("rotate(51 50 50)");
    act(() => void vi.advanceTimersByTime(1000));
    expect(time(container)).toBe("10:09");
    expect(minute()).toBe("rotate(54 50 50)");
  });
});
