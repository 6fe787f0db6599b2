// The pure rules of the account menu: who the row names and how, and what
// its tooltip says.
import type { LocalIdentity, Session } from "../../ipc/session";
import { localOnlyName, scopePhrase } from "../../session/rules";
import { ACCOUNT } from "./texts";
import type { UpdateLine } from "./updateLine";

export interface MenuValues {
  name: string;
  status: string | null;
  email: string | null;
  waiting: boolean;
}

export function menuValues(s: Session, identity: LocalIdentity, displayName: string): MenuValues {
  if (s.localOnly)
    return { name: localOnlyName(identity), status: ACCOUNT.onThisMachine, email: identity.mailbox?.address ?? null, waiting: false };
  const email = s.account?.user.email || null;
  if (s.offline) return { name: ACCOUNT.offlineName, status: ACCOUNT.offline, email, waiting: true };
  return { name: displayName, status: null, email, waiting: false };
}

/** Missing permissions first, then a waiting update, else the e-mail line. */
export function rowTooltip(missing: readonly string[], update: UpdateLine, email: string | null): string | null {
  if (missing.length) return ACCOUNT.missingTip(scopePhrase(missing));
  if (update.action) return update.line;
  return email;
}
