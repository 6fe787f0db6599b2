// Banners for mail that cannot wait: whether they are on, the focus hours
// that hold them back, a test banner, and the log of what was shown or held.
import { invoke } from "./client";

export interface NotifyPrefs {
  enabled: boolean;
  /** "HH:MM-HH:MM", or null for none. */
  focus: string | null;
}

export type Delivery = "shown" | "held" | "coalesced" | "off" | "failed" | "expired" | "resolved";

export interface NotifyEntry {
  id: number | string;
  at: string;
  kind?: string;
  title: string;
  body: string;
  why: string;
  delivery: Delivery | string;
  opened_at?: string | null;
  target?: string | null;
  urgent?: boolean;
}

export const notifyPrefs = () => invoke<NotifyPrefs>("notify_prefs");
export const notifySetPrefs = (enabled: boolean, focus: string | null) =>
  invoke<NotifyPrefs>("notify_set_prefs", { enabled, focus });
export const notifyHistory = () => invoke<NotifyEntry[]>("notify_history");
/** "shown", "off", or another word for a banner the system refused. */
export const notifyTest = () => invoke<string>("notify_test");
