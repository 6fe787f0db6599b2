// The explanation shown where a feed cannot show its items: local-only
// mode, a sign-in that lacks the feed's permission, a session not yet
// confirmed, a failure, or simply nothing there.
import type { ErrorValue } from "../ipc/client";
import { cls } from "../lib/classes";

export interface NoticeProps {
  /** What the feed holds, in lower case: "your mail", "your calendar". */
  subject: string;
  permitted: boolean | null;
  localOnly?: boolean;
  error?: ErrorValue | null;
  empty?: boolean;
  emptyLine?: string;
  onSignIn?: () => void;
  onRetry?: () => void;
}

const upperFirst = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);

function Block({ quiet, lead, why, children }: { quiet?: boolean; lead: string; why?: string; children?: React.ReactNode }) {
  return (
    <div className={cls("notice", quiet && "is-quiet")}>
      <p className="notice-lead">{lead}</p>
      {why && <p className="notice-why">{why}</p>}
      {children}
    </div>
  );
}

export function Notice({ subject, permitted, localOnly, error, empty, emptyLine, onSignIn, onRetry }: NoticeProps) {
  if (localOnly) {
    return (
      <Block
        quiet
        lead="This Ovel runs on your machine only."
        why={`There is no local source for ${subject} yet, and this install is set up without an Ovel account to ask. Everything local — your index, your agents, your attached folder — works as it always does.`}
      />
    );
  }
  if (permitted === false) {
    return (
      <Block
        lead={`Ovel can read ${subject}, but this app signed in before it was allowed to.`}
        why="Permissions are fixed when you sign in. Refreshing keeps the ones a session already has and cannot add new ones, so this will not clear on its own."
      >
        <button type="button" className="go" onClick={onSignIn}>
          Sign in again
        </button>
      </Block>
    );
  }
  if (permitted === null) {
    return (
      <Block
        quiet
        lead="Ovel hasn’t confirmed this session yet."
        why={`Everything local still works. ${upperFirst(subject)} will appear once Ovel can be reached.`}
      />
    );
  }
  if (error?.kind === "NotSignedIn") {
    return (
      <Block lead={error.message}>
        <button type="button" className="go" onClick={onSignIn}>
          Sign in
        </button>
      </Block>
    );
  }
  if (error) {
    return (
      <Block lead={error.message}>
        {error.kind !== "TierRequired" && (
          <button type="button" className="ghost" onClick={onRetry}>
            Try again
          </button>
        )}
      </Block>
    );
  }
  if (empty && emptyLine) return <Block quiet lead={emptyLine} />;
  return null;
}
