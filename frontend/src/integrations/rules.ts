// The pure rules of the Integrations dialog and the AI panel: what the
// connection forms send, the lines after a WhatsApp read or forget, the
// daily cap as typed, and the models each route offers.
import { CATALOGUE } from "../agents/model";
import type { SelectOption } from "../components/Select";
import type { MailAccount, Route } from "../ipc/commands";
import type { IntegrationStatus, WhatsAppPass } from "../ipc/integrations";
import type { ProviderStatus } from "../ipc/models";
import { compactAge } from "../lib/format";
import { AI, MAIL, PROVIDERS, WHATSAPP } from "./texts";

// ---- Integrations -------------------------------------------------------------

/** The status entry of an integration; a missing one is off and available. */
export function statusOf(list: readonly IntegrationStatus[] | null, id: string): IntegrationStatus {
  return list?.find((s) => s.id === id) ?? { id, enabled: false, available: true };
}

export const forgetLine = (erased: number) => (erased === 0 ? WHATSAPP.forgotNothing : WHATSAPP.forgot(erased));

export function readLine(pass: WhatsAppPass): string {
  if (!pass.available) return WHATSAPP.readMissing;
  return pass.ingested === 0 ? WHATSAPP.readNothing : WHATSAPP.readSome(pass.ingested);
}

// ---- Mail accounts ------------------------------------------------------------

/** "synced " and the age of the last sync, or "never synced". */
export function syncedLine(account: Pick<MailAccount, "lastSyncAt">, now = new Date()): string {
  return account.lastSyncAt ? MAIL.synced(compactAge(account.lastSyncAt, now)) : MAIL.neverSynced;
}

export type Port = { given: false } | { given: true; port: number } | { given: true; port: null };

/**
 * A port as typed: blank is not given (the program's default applies);
 * digits from 1 to 65535 are a port; anything else is given but invalid
 * (port null).
 */
export function readPort(text: string): Port {
  const t = text.trim();
  if (t === "") return { given: false };
  if (!/^[0-9]+$/.test(t)) return { given: true, port: null };
  const n = Number(t);
  return { given: true, port: n >= 1 && n <= 65535 ? n : null };
}

export const portValid = (text: string) => {
  const p = readPort(text);
  return !p.given || p.port !== null;
};

export interface ImapFields {
  address: string;
  password: string;
  server: string;
  port: string;
  username: string;
}

export const EMPTY_IMAP: ImapFields = { address: "", password: "", server: "", port: "", username: "" };

export const imapReady = (f: ImapFields) =>
  f.address.trim() !== "" && f.password !== "" && f.server.trim() !== "" && portValid(f.port);

export interface ImapServerInput {
  host: string;
  port?: number;
  username?: string;
}

/** The `server` record of a general IMAP mailbox: a port and a sign-in name only when given. */
export function imapServer(f: ImapFields): ImapServerInput {
  const server: ImapServerInput = { host: f.server.trim() };
  const port = readPort(f.port);
  if (port.given && port.port !== null) server.port = port.port;
  const username = f.username.trim();
  if (username) server.username = username;
  return server;
}

/** Google shows app passwords in groups of four; the groups' spaces are not part of it. */
export const gmailPassword = (typed: string) => typed.replace(/\s+/g, "");

// ---- The daily cap ----------------------------------------------------------------

export type Cap = { ok: true; tokens: number | null } | { ok: false };

/**
 * The cap as typed: white space, commas and underscores are ignored;
 * blank and 0 are no cap; anything but digits, or a number past the
 * integers a double holds exactly, is refused.
 */
export function readCap(text: string): Cap {
  const t = text.replace(/[\s,_]/g, "");
  if (t === "") return { ok: true, tokens: null };
  if (!/^[0-9]+$/.test(t)) return { ok: false };
  const n = Number(t);
  if (!Number.isSafeInteger(n)) return { ok: false };
  return { ok: true, tokens: n === 0 ? null : n };
}

export const capText = (cap: number | null | undefined) => (cap ? String(cap) : "");

export function usedLine(p: Pick<ProviderStatus, "usedToday" | "capPerDay" | "provider">): string {
  const used = (p.usedToday ?? 0).toLocaleString();
  const head = p.capPerDay ? AI.usedOf(used, p.capPerDay.toLocaleString()) : AI.used(used);
  return `${head} ${AI.capNote(PROVIDERS[p.provider].name)}`;
}

export function readinessLine(p: ProviderStatus): string {
  const texts = PROVIDERS[p.provider];
  if (p.ready) return AI.ready(p.flavour === "api" ? texts.key : texts.tool);
  return p.why ?? "";
}

// ---- Models per route -------------------------------------------------------------

/** The value that stands for "no model chosen" in a model drop-down. */
export const NO_MODEL = "";

/**
 * The model drop-down of an action on a route: the automatic or default
 * choice first, then the current model when the route's list lacks it,
 * then the list. A route without a list offers nothing.
 */
export function modelOptions(route: Route, current: string | null, localNames: readonly string[]): SelectOption[] {
  const extra = (listed: readonly string[]) =>
    current && !listed.includes(current) ? [{ value: current, label: current }] : [];
  if (route === "local") {
    return [
      { value: NO_MODEL, label: AI.automatic.label, hint: AI.automatic.hint },
      ...extra(localNames),
      ...localNames.map((n) => ({ value: n, label: n })),
    ];
  }
  if (route === "claude" || route === "openai") {
    const list = CATALOGUE[route];
    return [
      { value: NO_MODEL, label: AI.defaults[route].label, hint: AI.defaults[route].hint },
      ...extra(list.map((m) => m.id)),
      ...list.map((m) => ({
        value: m.id,
        label: m.label,
        tag: m.recommended ? AI.recommended : undefined,
        hint: AI.perMillion(m.price) + (m.note ? ` · ${m.note}` : ""),
      })),
    ];
  }
  return [];
}
