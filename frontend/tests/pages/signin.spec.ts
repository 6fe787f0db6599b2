// The gate and the sign-in page of the built front end.
import { expect, test } from "./fixtures";
import { LOCAL_ONLY, postsArrived, SIGNED_IN_EVENT, SIGNED_OUT, SYNCED_EVENT } from "./sessions";

test("the gate waits for the session, then shows the sign-in page alone", async ({ page, app, shell }) => {
  await page.goto(app.url);
  const call = await shell.next("session");
  expect(call.args).toEqual({});
  await expect(page.locator(".signin-wait")).toBeVisible();
  await expect(page.locator(".dayline > :not(.layers)")).toHaveCount(1);
  await expect(page.locator(".signin-wait")).toBeEmpty();
  await expect(page.locator(".signin-wait")).toHaveAttribute("data-drag-region", "");

  call.ok(SIGNED_OUT);
  await expect(page.locator("main.signin")).toBeVisible();
  // Nothing of the application: only the page and the report button.
  await expect(page.locator(".dayline > :not(.layers)")).toHaveCount(2);
  await expect(page.locator(".dayline > .report-fab")).toHaveAccessibleName("Report a problem");
  await expect(page.locator(".rail, .app, .colscroll")).toHaveCount(0);
});

test("a failing session read shows the sign-in page with the failure", async ({ page, app, shell }) => {
  shell.on("session", (c) => c.err("Command session not found"));
  await page.goto(app.url);
  await expect(page.locator(".signin-error")).toHaveText("Command session not found");
  await expect(page.getByRole("button", { name: "Sign in", exact: true })).toBeEnabled();
});

test("a sign-in that did not complete says so and reads the session no more", async ({ page, app, shell }) => {
  shell.on("session", SIGNED_OUT);
  await page.goto(app.url);
  await expect(page.locator("main.signin")).toBeVisible();
  await shell.whenSubscribed(SIGNED_IN_EVENT);
  await shell.whenSubscribed(SYNCED_EVENT);
  const reads = () => shell.callsOf("session").length;

  shell.emit(SIGNED_IN_EVENT, { ok: false });
  await expect(page.locator(".signin-error")).toHaveText("Sign-in did not complete.");
  shell.emit(SIGNED_IN_EVENT, { ok: false, error: "the sign-in link was used already" });
  await expect(page.locator(".signin-error")).toHaveText("the sign-in link was used already");
  shell.emit(SYNCED_EVENT, { ok: false });
  // Events reach the page in order: once the last one shows, the sync was handled.
  shell.emit(SIGNED_IN_EVENT, { ok: false, error: "marker" });
  await expect(page.locator(".signin-error")).toHaveText("marker");
  await postsArrived(page, shell);
  expect(reads()).toBe(1);

  // A successful sign-in or sync reads the session again, which takes the founder in.
  shell.on("session", LOCAL_ONLY);
  shell.emit(SYNCED_EVENT, { ok: true });
  await expect(page.locator(".app .rail")).toBeVisible();
  expect(reads()).toBe(2);
  shell.emit(SIGNED_IN_EVENT, { ok: true });
  await expect.poll(reads).toBe(3);
});

test("the page reads as written, and its buttons say when the browser is being opened", async ({ page, app, shell }) => {
  shell.on("session", SIGNED_OUT);
  await page.goto(app.url);
  const main = page.locator("main.signin");
  await expect(main).toHaveAttribute("data-drag-region", "");
  await expect(main.locator("img.wordmark-on-light")).toHaveAttribute("alt", "Ovel");
  await expect(main.locator("img.wordmark-on-dark")).toHaveAttribute("alt", "");
  await expect(main.locator("h1")).toHaveText("Your chief of staff, on your desk.");
  await expect(main.locator("h1 em")).toHaveText("on your desk.");
  await expect(main.locator(".signin-lead")).toHaveText(
    "Sign in to reach the Ovel that has your mail, calendar and vault. Your documents and boards stay on this machine either way.",
  );
  await expect(main.locator(".signin-note")).toHaveText([
    "Opens your real browser, never a window inside this app — so you can check the address bar before you type anything.",
    "Ovel sends anonymous usage data — counts and timings, never your mail or chats — and it can’t be switched off. What Ovel reads, keeps and sends",
  ]);

  const signIn = page.getByRole("button", { name: "Sign in", exact: true });
  const create = page.getByRole("button", { name: "Create account" });
  const opening = page.getByRole("button", { name: "Opening your browser…" });

  // While the session is read again, the first button says the browser is opening; both wait.
  shell.off("session");
  await shell.whenSubscribed(SYNCED_EVENT);
  shell.emit(SYNCED_EVENT, { ok: true });
  const reread = await shell.next("session");
  await expect(opening).toHaveCount(1);
  await expect(main.locator(".signin-actions button").first()).toHaveText(/^Opening your browser…/);
  await expect(main.locator(".signin-actions button")).toHaveCount(2);
  for (const b of await main.locator(".signin-actions button").all()) await expect(b).toBeDisabled();
  reread.ok(SIGNED_OUT);
  await expect(signIn).toBeEnabled();

  // Creating an account: the second button says it while the page is being opened.
  await create.click();
  const first = await shell.next("create_account");
  await expect(main.locator(".signin-actions button").nth(1)).toHaveText(/^Opening your browser…/);
  await expect(signIn).toBeDisabled();
  first.ok("in_app");
  const route = main.locator(".signin-route");
  await expect(route).toHaveText("Finish making your account in your browser. You’ll come back here signed in. Open the sign-up page again");

  await page.getByRole("button", { name: "Open the sign-up page again" }).click();
  (await shell.next("create_account")).ok("web");
  await expect(route).toHaveText("Once your account is made, come back here and press Sign in. Open the sign-up page again");
  await expect(route.locator("strong")).toHaveText("Sign in");

  // A failure shows under the buttons; a sign-in clears it and asks for nothing else.
  await page.getByRole("button", { name: "Open the sign-up page again" }).click();
  (await shell.next("create_account")).err("could not open your browser: no browser is set");
  await expect(main.locator(".signin-error")).toHaveText("could not open your browser: no browser is set");
  await signIn.click();
  const signInCall = await shell.next("sign_in");
  expect(signInCall.args).toEqual({});
  await expect(main.locator(".signin-error")).toHaveCount(0);
  signInCall.err("This Ovel runs in local-only mode. Unset OVEL_LOCAL_ONLY and restart to sign in.");
  await expect(main.locator(".signin-error")).toHaveText(
    "This Ovel runs in local-only mode. Unset OVEL_LOCAL_ONLY and restart to sign in.",
  );
});

test("the privacy statement says what is read, kept and sent, in this computer's words", async ({ page, app, shell }) => {
  shell.on("session", SIGNED_OUT);
  await page.goto(app.url);
  await page.getByRole("button", { name: "What Ovel reads, keeps and sends" }).click();
  const dialog = page.getByRole("dialog", { name: "What Ovel reads, keeps and sends" });
  await expect(dialog).toBeVisible();
  await expect(dialog.locator(".modal-shell")).toHaveClass(/is-md/);
  await expect(dialog.locator("h3")).toHaveText(["Usage data is always on", "Kept on this computer", "What leaves, and where"]);
  await expect(dialog.locator(".privacy-section p")).toHaveText([
    "Ovel sends anonymous usage data regularly, and there is no switch to turn it off. It is counts and timings — which features ran, how long they took, what broke — plus Ovel’s version, this computer’s type and one random ID that isn’t linked to you. It cannot hold anything from your mail, your chats or your files: there is no field for it. Settings › Your data lists every line and can erase it all.",
    "Mail you connect here, your conversations, what Ovel learns about you, and a debug log of recent activity. Passwords and sign-ins go in the system keyring. Delete any of it from Chat, Mail or Settings › Your data.",
  ]);
  await expect(dialog.locator("li")).toHaveText([
    "Your Machine: chats go to the model on your own computer and nowhere else.",
    "Claude: chats go to Anthropic — with anything Ovel looked up to answer, which can include excerpts from your mail.",
    "Ovel Cloud: chats go to Ovel’s servers, which already hold the mail you connected on the web.",
    "Ovel’s servers also get your sign-in, tasks you edit, and agents you create — including the instructions you write for them.",
    "The weather sends your city name, from your time zone — not your location.",
    "Web search, when an agent uses it, sends its search words to Brave or Anthropic.",
  ]);
  await expect(dialog.locator("li strong")).toHaveText(["Your Machine:", "Claude:", "Ovel Cloud:", "Ovel’s servers", "The weather", "Web search"]);
  await expect(dialog.locator(".privacy-closing")).toHaveText(
    "Ovel never sends, replies, pays or accepts anything for you. Signing out clears this computer; it does not end the sign-in on Ovel’s side, which can stay valid for up to seven days.",
  );
  await dialog.getByRole("button", { name: "Close" }).click();
  await expect(dialog).toHaveCount(0);
});
