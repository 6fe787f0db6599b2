import { describe, expect, it } from "vitest";
import type { LocalIdentity, Session } from "../../src/ipc/session";
import {
  displayName,
  EMPTY_IDENTITY,
  localOnlyName,
  missingScopes,
  ownerAddresses,
  readIdentity,
  readSession,
  scopePhrase,
} from "../../src/session/rules";

const signedIn = (over: Partial<NonNullable<Session["account"]>> = {}, wanted: string[] = []): Session => ({
  signedIn: true,
  account: { user: { name: "Ada", email: "ada@x.io" }, org: { id: "org" }, scopes: [], ...over },
  offline: false,
  wantedScopes: wanted,
  localOnly: false,
});

describe("scopes", () => {
  it.each([
    [[], ""],
    [["ovel.email.read"], "read your mail"],
    [["ovel.email.read", "ovel.chat"], "read your mail and talk with you"],
    [["ovel.email.read", "ovel.chat", "ovel.sync.write"], "read your mail, talk with you and 1 more"],
    [["ovel.me.read", "x.unknown", "ovel.chat", "ovel.tasks.write"], "know who you are, x.unknown and 2 more"],
    [["x.unknown"], "x.unknown"],
  ])("%j reads %j", (scopes, phrase) => {
    expect(scopePhrase(scopes)).toBe(phrase);
  });

  it("misses the wanted scopes the account lacks, in wanted order, and none without a scope list", () => {
    const wanted = ["ovel.tasks.read", "ovel.chat", "ovel.email.read", "ovel.me.read"];
    expect(missingScopes(signedIn({ scopes: ["ovel.chat"] }, wanted))).toEqual(["ovel.tasks.read", "ovel.email.read", "ovel.me.read"]);
    expect(missingScopes(signedIn({ scopes: null }, wanted))).toEqual([]);
    expect(missingScopes({ ...signedIn({}, wanted), account: null })).toEqual([]);
  });

  it("never counts a standard sign-in scope as a missing permission", () => {
    // What sign-in asks for, as the session reports it; an account lists the program's own scopes only.
    const wanted = ["openid", "email", "profile", "offline_access", "ovel.me.read", "ovel.chat"];
    expect(missingScopes(signedIn({ scopes: ["ovel.me.read", "ovel.chat"] }, wanted))).toEqual([]);
    expect(missingScopes(signedIn({ scopes: ["ovel.me.read"] }, wanted))).toEqual(["ovel.chat"]);
    expect(missingScopes(signedIn({ scopes: [] }, wanted))).toEqual(["ovel.me.read", "ovel.chat"]);
  });
});

describe("names", () => {
  const box = (address: string, name: string | null = null): LocalIdentity => ({
    ...EMPTY_IDENTITY,
    mailbox: { address, name },
  });

  it.each([
    [EMPTY_IDENTITY, "This machine"],
    [box("first.second-third+fourth@x"), "First Second Third Fourth"],
    [box("a__b..c@x.io"), "A B C"],
    [box("anna@x.io", "  Anna K.  "), "Anna K."],
    [box("bo@x.io", "   "), "Bo"],
    [box("...@x.io"), "...@x.io"],
    [box("élodie.martin@x.fr"), "Élodie Martin"],
  ])("a local-only install with %j is %j", (identity, name) => {
    expect(localOnlyName(identity)).toBe(name);
  });

  it("shows the trimmed name, else the e-mail, else that nobody is signed in", () => {
    expect(displayName(signedIn({ user: { name: "  Ada L  ", email: "ada@x.io" } }))).toBe("Ada L");
    expect(displayName(signedIn({ user: { name: " ", email: "ada@x.io" } }))).toBe("ada@x.io");
    expect(displayName(signedIn({ user: { email: "ada@x.io" } }))).toBe("ada@x.io");
    expect(displayName(readSession(null))).toBe("Not signed in");
  });

  it("lists the founder's addresses lower-cased, once each, cloud ones first", () => {
    const s = signedIn({ user: { email: "Ada@X.io", emails: ["Ada@X.io", "", "ADA@work.io"] } });
    const identity = { ...EMPTY_IDENTITY, ownerEmails: ["ada@work.io", "Other@Y.io", "ada@x.io"] };
    expect(ownerAddresses(s, identity)).toEqual(["ada@x.io", "ada@work.io", "other@y.io"]);
    // An empty list of addresses falls back to the single one.
    expect(ownerAddresses(signedIn({ user: { email: "Solo@X.io", emails: [] } }), EMPTY_IDENTITY)).toEqual(["solo@x.io"]);
    expect(ownerAddresses(readSession(null), identity)).toEqual(["ada@work.io", "other@y.io", "ada@x.io"]);
  });
});

describe("reading the program's answers", () => {
  it("reads anything that is not a session as signed out, and keeps what is there", () => {
    for (const v of [null, "x", [], 3]) expect(readSession(v)).toEqual(readSession(undefined));
    expect(readSession({ localOnly: true, wantedScopes: ["a", 1] })).toMatchObject({
      signedIn: false,
      localOnly: true,
      wantedScopes: ["a"],
      account: null,
    });
    expect(readSession({ signedIn: true, account: { user: { email: "a@b" }, org: { id: "o" }, scopes: null } }).account).toMatchObject({
      org: { id: "o" },
      scopes: null,
    });
  });

  it("reads an identity, and anything else as the empty one", () => {
    expect(readIdentity(null)).toEqual(EMPTY_IDENTITY);
    expect(readIdentity({ account: "acc", mailAccount: null, ownerEmails: ["a@b"], mailbox: { address: "a@b", name: null } })).toEqual({
      account: "acc",
      mailAccount: null,
      ownerEmails: ["a@b"],
      mailbox: { address: "a@b", name: null },
    });
    expect(readIdentity({ mailbox: { name: "no address" } }).mailbox).toBeNull();
  });
});
