// Reply drafts in the founder's own voice: whether drafts learn from their
// sent mail, and the samples a draft may see.
import { invoke } from "./client";

export interface StyleSample {
  messageId: string;
  to: string[];
  subject: string | null;
  text: string;
}

export interface StyleStatus {
  enabled: boolean;
  available: number;
  preview: StyleSample[];
}

export const styleStatus = () => invoke<StyleStatus>("style_status");
export const styleSetEnabled = (on: boolean) => invoke<unknown>("style_set_enabled", { on });
export const styleExclude = (id: string) => invoke<unknown>("style_exclude", { id });
