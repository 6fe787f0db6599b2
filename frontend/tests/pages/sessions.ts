// Sessions the stand-in answers for `session`, and the way into the app.
import type { Page } from "@playwright/test";
import type { StandIn } from "../support/standin";
import { expect } from "./fixtures";

/** The program's own scopes an account may hold. */
export const OWN_SCOPES = ["ovel.me.read", "ovel.email.read", "ovel.calendar.read", "ovel.tasks.read"];
/** What sign-in asks for, as the program reports it: the standard sign-in scopes, then its own. */
export const WANTED = ["openid", "email", "profile", "offline_access", ...OWN_SCOPES];

export const SIGNED_OUT = { signedIn: false, account: null, offline: false, wantedScopes: WANTED, localOnly: false };

export const LOCAL_ONLY = { signedIn: false, account: null, offline: false, wantedScopes: [], localOnly: true };

export const SIGNED_IN = {
  signedIn: true,
  account: {
    user: { name: "Ada Lovelace", email: "ada@example.com", emails: ["Ada@Example.com", "ada@work.example"] },
    org: { id: "org-1" },
    tier: "pro",
    scopes: OWN_SCOPES,
    client_id: "desktop",
  },
  offline: false,
  wantedScopes: WANTED,
  localOnly: false,
};

/** Opens the app with the given session answered and waits for the rail and the first view's code. */
export async function openApp(page: Page, url: string, shell: StandIn, session: unknown = LOCAL_ONLY): Promise<void> {
  shell.on("session", session);
  await page.goto(url);
  await expect(page.locator(".app .rail")).toBeVisible();
  await expect(page.locator(".colscroll > :not(.viewload)")).toHaveCount(1);
}

/**
 * Stops the page's installed clock at `at`, or just after the page's own time
 * when opening the page under load already took it past `at`: the clock runs
 * in real time until paused, and it cannot be moved back. Reading the page's
 * time first and pausing a little past it still races the clock (under load
 * more than the margin can pass between the two); pauseAt stops the clock
 * before it refuses a time in the past, so after a refusal the page's time
 * stands still and the second pause cannot be refused.
 */
export async function pauseClockAt(page: Page, at: number): Promise<void> {
  try {
    await page.clock.pauseAt(at);
  } catch (e) {
    if (!String(e).includes("Cannot fast-forward to the past")) throw e;
    const now = await page.evaluate(() => Date.now());
    await page.clock.pauseAt(now + 1_000);
  }
}

/**
 * Resolves once every call the page posted so far has reached the stand-in:
 * posts travel in order, so a probe posted now arrives after all of them.
 */
export async function postsArrived(page: Page, shell: StandIn): Promise<void> {
  const probe = shell.next("plugin:test|probe");
  await page.evaluate(() =>
    window.webkit!.messageHandlers!.ovel!.postMessage(JSON.stringify({ id: -1, cmd: "plugin:test|probe", args: {} })),
  );
  await probe;
}

export const SIGNED_IN_EVENT = "ovel://signed-in";
export const SYNCED_EVENT = "ovel://index-synced";
export const PASS_RAN_EVENT = "ovel://pass-ran";
export const NOTICE_EVENT = "ovel://notice-open";
