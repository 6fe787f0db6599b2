// The cloud session and the local identity: who the founder is, whether
// this install is inside the application, and which account keys the views
// read with. Every command here takes no arguments.
import { invoke } from "./client";

export interface SessionUser {
  name?: string | null;
  email: string;
  emails?: string[] | null;
}

export interface Account {
  user: SessionUser;
  org: { id: string };
  tier?: string | null;
  scopes: string[] | null;
  client_id?: string | null;
}

export interface Session {
  signedIn: boolean;
  account: Account | null;
  offline: boolean;
  wantedScopes: string[];
  localOnly: boolean;
}

export type SignupRoute = "web" | "in_app";

export interface Mailbox {
  name: string | null;
  address: string;
}

export interface LocalIdentity {
  account: string | null;
  mailAccount: string | null;
  ownerEmails: string[];
  mailbox: Mailbox | null;
}

export const session = () => invoke<Session>("session");
export const signIn = () => invoke<null>("sign_in");
export const createAccount = () => invoke<SignupRoute>("create_account");
export const signOut = () => invoke<null>("sign_out");
export const indexIdentity = () => invoke<LocalIdentity | null>("index_identity");
