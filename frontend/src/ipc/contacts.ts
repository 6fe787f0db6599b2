// The founder's contact book in the Ovel account.
import { invoke } from "./client";

export interface ContactDetail {
  id: string;
  name?: string | null;
  email?: string | null;
  role?: string | null;
  company?: string | null;
  headline?: string | null;
  tags?: string[] | null;
  notes?: string | null;
  linkedin_url?: string | null;
  stats?: { email_count?: number | null } | null;
  [field: string]: unknown;
}

export const contact = (id: string) => invoke<ContactDetail>("contact", { id });
