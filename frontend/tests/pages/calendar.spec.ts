// The calendar page on the stand-in back end, and the clock beside every view.
import type { Page } from "@playwright/test";
import type { StandIn } from "../support/standin";
import { expect, test } from "./fixtures";
import { openApp, postsArrived, SIGNED_IN } from "./sessions";

const withScopes = (scopes: string[] | null) => ({ ...SIGNED_IN, account: { ...SIGNED_IN.account, scopes } });

async function openCalendar(page: Page, url: string, shell: StandIn, session: unknown, now: string) {
  await page.clock.install({ time: new Date(now) });
  await openApp(page, url, shell, session);
  await page.getByRole("navigation", { name: "Ovel" }).getByRole("button", { name: "Calendar" }).click();
  await expect(page.locator(".colscroll")).toHaveAttribute("data-view", "calendar");
}

const ev = (id: string, start_at: string, over: Record<string, unknown> = {}) => ({
  id,
  title: `Event ${id}`,
  location: null,
  description: null,
  start_at,
  end_at: null,
  is_all_day: false,
  status: "confirmed",
  html_link: null,
  ...over,
});

test("nothing is read before the scopes are known, nor without the calendar's", async ({ page, app, shell }) => {
  await openCalendar(page, app.url, shell, withScopes(null), "2026-03-14T09:00:00Z");
  await expect(page.locator(".notice-lead")).toHaveText("Ovel hasn’t confirmed this session yet.");
  await expect(page.locator(".notice-why")).toHaveText("Everything local still works. Your calendar will appear once Ovel can be reached.");
  await expect(page.getByRole("button", { name: "Refresh" })).toHaveCount(0);

  shell.on("session", withScopes(["ovel.email.read"]));
  await page.reload();
  await page.getByRole("navigation", { name: "Ovel" }).getByRole("button", { name: "Calendar" }).click();
  await expect(page.locator(".notice-lead")).toHaveText("Ovel can read your calendar, but this app signed in before it was allowed to.");
  await expect(page.getByRole("button", { name: "Sign in again" })).toBeVisible();
  await postsArrived(page, shell);
  expect(shell.callsOf("calendar")).toHaveLength(0);
});

test("events by day, their times, people and tags, further pages and the window", async ({ page, app, shell }) => {
  const first = [
    ev("a", "2026-03-14T10:00:00Z", { end_at: "2026-03-14T10:30:00Z", title: "  Stand-up ", location: "Room 2", organizer: { name: "Ana", email: "ana@x.com" } }),
    ev("b", "2026-03-15", { is_all_day: true, title: " ", participants: ["Ana", { name: "Ben", email: "ben@x.com" }, { name: " ", email: "cy@x.com" }, { email: "" }] }),
    ev("c", "2026-03-14T16:00:00Z", { status: "tentative", organizer: "Dee" }),
  ];
  shell.on("calendar", (c) =>
    c.ok(
      c.args.cursor === "p2"
        ? { events: [ev("d", "2026-03-20T09:00:00Z")], next_cursor: null, window: { from: "2026-03-20T00:00:00Z", to: null } }
        : { events: first, next_cursor: "p2", window: { from: "2026-03-14T00:00:00.000Z", to: "2026-04-14T00:00:00.000Z" } },
    ),
  );
  await openCalendar(page, app.url, shell, SIGNED_IN, "2026-03-14T09:00:00Z");
  await expect(page.locator(".calendar-count")).toHaveText("3 events · 2 days");
  expect(shell.callsOf("calendar").map((c) => c.args)).toEqual([{ limit: 50, cursor: null }]);
  // The same day twice, split by another: two groups of one label.
  await expect(page.locator(".calendar-day-head")).toHaveText(["Today1", "Tomorrow1", "Today1"]);
  const rows = page.locator(".event");
  await expect(rows.nth(0).locator(".event-time")).toHaveText("10:0010:30");
  await expect(rows.nth(0).locator(".event-title")).toHaveText("Stand-up");
  await expect(rows.nth(0).locator(".event-place")).toHaveText("Room 2 · Ana");
  await expect(rows.nth(1).locator(".event-time")).toHaveText("All day");
  await expect(rows.nth(1).locator(".event-title.is-missing")).toHaveText("Untitled");
  await expect(rows.nth(1).locator(".event-people")).toHaveText("Ana, Ben +2");
  await expect(rows.nth(1).locator(".event-people")).toHaveAttribute("title", "Ana\nBen\ncy@x.com\nUnknown");
  await expect(rows.nth(2)).toHaveAttribute("data-tentative", "true");
  await expect(rows.nth(2).locator(".event-tag")).toHaveText("tentative");
  await expect(rows.nth(2).locator(".event-place")).toHaveText("Dee");
  await expect(page.locator(".calendar-window")).toHaveText("Everything from the start of 14 Mar, UTC");

  await page.getByRole("button", { name: "Further ahead" }).click();
  await expect(page.locator(".calendar-count")).toHaveText("4 events · 3 days");
  expect(shell.callsOf("calendar")[1].args).toEqual({ limit: 50, cursor: "p2" });
  await expect(page.getByRole("button", { name: "Further ahead" })).toHaveCount(0);
  await expect(page.locator(".calendar-day-head").last()).toHaveText("Fri 20 Mar1");
});

test("a failure says so with Try again, and an empty calendar says it is empty", async ({ page, app, shell }) => {
  shell.on("calendar", (c) => c.err({ kind: "Other", message: "Ovel could not be reached." }));
  await openCalendar(page, app.url, shell, SIGNED_IN, "2026-03-14T09:00:00Z");
  await expect(page.locator(".notice-lead")).toHaveText("Ovel could not be reached.");
  shell.on("calendar", { events: [], next_cursor: null, window: null });
  await page.getByRole("button", { name: "Try again" }).click();
  await expect(page.locator(".notice-lead")).toHaveText("Nothing on the calendar Ovel can see.");
  await expect(page.locator(".calendar-count")).toHaveText("0 events");
  await expect(page.locator(".calendar-window")).toHaveCount(0);
});

test.describe("west of Greenwich", () => {
  test.use({ timezoneId: "America/New_York" });

  test("an all-day event sits on the date it names, and a window that starts at another hour reads without UTC", async ({ page, app, shell }) => {
    shell.on("calendar", {
      events: [ev("a", "2026-12-16", { is_all_day: true, title: "Holiday party" }), ev("b", "2026-12-16T02:00:00Z", { title: "Late call" })],
      next_cursor: null,
      window: { from: "2026-12-01T05:00:00Z", to: null },
    });
    await openCalendar(page, app.url, shell, SIGNED_IN, "2026-12-01T15:00:00Z");
    // The late call is on the evening of the 15th here; the party is on the 16th.
    await expect(page.locator(".calendar-day-head")).toHaveText(["Wed 16 Dec1", "Tue 15 Dec1"]);
    await expect(page.locator(".calendar-window")).toHaveText("Everything from 1 Dec");
  });
});

test("the clock beside every view: the time, the date and its note", async ({ page, app, shell }) => {
  shell.on("weather", { state: "rain", place: "London", code: 61, windKph: 12 });
  await page.clock.install({ time: new Date("2026-03-14T10:08:00Z") });
  await openApp(page, app.url, shell, withScopes(null));
  await page.clock.pauseAt(new Date("2026-03-14T10:08:30Z"));
  const clock = page.getByRole("group", { name: "Date, time and weather" });
  await expect(clock.locator(".clock-time")).toHaveText("10:08");
  await expect(clock.locator(".clock-date")).toHaveText("Saturday 14 March");
  await expect(clock.locator(".clock-note")).toHaveText("London · raining");
  await expect(clock.locator(".clock-hand.is-hour")).toHaveAttribute("transform", "rotate(304.25 50 50)");
  await page.setViewportSize({ width: 880, height: 800 });
  await expect(clock.locator(".clock-text")).toBeHidden();
  await expect(clock.locator(".clock-face")).toBeVisible();
});
