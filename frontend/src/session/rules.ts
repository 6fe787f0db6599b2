// The pure rules over the session and the identity: reading the program's
// answers into records with every field present, the permissions a session
// lacks and how they read, and the names the founder is shown by.
import type { Account, LocalIdentity, Session } from "../ipc/session";
import { NOT_SIGNED_IN, SCOPE_WORDS, THIS_MACHINE } from "./texts";

export const SIGNED_OUT: Session = {
  signedIn: false,
  account: null,
  offline: false,
  wantedScopes: [],
  localOnly: false,
};

export const EMPTY_IDENTITY: LocalIdentity = { account: null, mailAccount: null, ownerEmails: [], mailbox: null };

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : []);
const textOrNull = (v: unknown): string | null => (typeof v === "string" ? v : null);

function readAccount(v: unknown): Account | null {
  if (!isObject(v) || !isObject(v.user) || !isObject(v.org)) return null;
  const user = v.user;
  return {
    user: {
      name: textOrNull(user.name),
      email: typeof user.email === "string" ? user.email : "",
      emails: Array.isArray(user.emails) ? texts(user.emails) : null,
    },
    org: { id: typeof v.org.id === "string" ? v.org.id : "" },
    tier: textOrNull(v.tier),
    scopes: Array.isArray(v.scopes) ? texts(v.scopes) : null,
    client_id: textOrNull(v.client_id),
  };
}

/** A session answer with every field present; what is missing or mistyped reads as signed out. */
export function readSession(v: unknown): Session {
  if (!isObject(v)) return SIGNED_OUT;
  return {
    signedIn: v.signedIn === true,
    account: readAccount(v.account),
    offline: v.offline === true,
    wantedScopes: texts(v.wantedScopes),
    localOnly: v.localOnly === true,
  };
}

/** An identity answer; anything that is not one is the empty identity. */
export function readIdentity(v: unknown): LocalIdentity {
  if (!isObject(v)) return EMPTY_IDENTITY;
  const mailbox =
    isObject(v.mailbox) && typeof v.mailbox.address === "string"
      ? { name: textOrNull(v.mailbox.name), address: v.mailbox.address }
      : null;
  return {
    account: textOrNull(v.account),
    mailAccount: textOrNull(v.mailAccount),
    ownerEmails: texts(v.ownerEmails),
    mailbox,
  };
}

/** Signed in, or running without an account: the application is shown. */
export const isInside = (s: Session) => s.signedIn || s.localOnly;

/**
 * The program's own wanted scopes (those under "ovel.") the account lacks, in wanted order; none when the
 * account or its list is absent. The standard sign-in scopes that sign-in also asks for (openid, email,
 * profile, offline_access) are no permission of the account and never read as missing.
 */
export function missingScopes(s: Session): string[] {
  const have = s.account?.scopes;
  if (!have) return [];
  return s.wantedScopes.filter((w) => w.startsWith("ovel.") && !have.includes(w));
}

/** What a scope lets Ovel do; an unknown scope reads as its own name. */
export const scopeWords = (scope: string) => SCOPE_WORDS[scope] ?? scope;

/** "", "a", "a and b", or "a, b and {n} more". */
export function scopePhrase(scopes: readonly string[]): string {
  const w = scopes.map(scopeWords);
  if (w.length === 0) return "";
  if (w.length === 1) return w[0];
  if (w.length === 2) return `${w[0]} and ${w[1]}`;
  return `${w[0]}, ${w[1]} and ${w.length - 2} more`;
}

/** The signed-in founder's trimmed name, else the e-mail; "Not signed in" without an account. */
export function displayName(s: Session): string {
  const user = s.account?.user;
  if (!user) return NOT_SIGNED_IN;
  const name = user.name?.trim();
  return name ? name : user.email;
}

/** The name of a local-only install: the mailbox's name, else one made of its address. */
export function localOnlyName(identity: LocalIdentity): string {
  const box = identity.mailbox;
  if (!box) return THIS_MACHINE;
  const name = box.name?.trim();
  if (name) return name;
  const local = box.address.split("@")[0];
  const pieces = local
    .split(/[._+-]+/)
    .filter(Boolean)
    .map((p) => p.charAt(0).toUpperCase() + p.slice(1));
  return pieces.length ? pieces.join(" ") : box.address;
}

/**
 * The founder's own addresses: the signed-in user's (or the single address
 * when the list is empty), then the index's, lower-cased, empty ones dropped,
 * each once in first-seen order.
 */
export function ownerAddresses(s: Session, identity: LocalIdentity): string[] {
  const user = s.account?.user;
  const cloud = user ? (user.emails && user.emails.length ? user.emails : [user.email]) : [];
  const seen = new Set<string>();
  for (const a of [...cloud, ...identity.ownerEmails]) {
    const low = a.toLowerCase();
    if (low) seen.add(low);
  }
  return [...seen];
}
