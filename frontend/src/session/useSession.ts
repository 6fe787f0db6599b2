// The session state every view reads: the session record, whether a read is
// under way, whether the first read has settled, the sentence to show, and
// where an account page sent the founder. The frame makes one and shares it.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { EVENTS, listenWhileMounted, normaliseError } from "../ipc/client";
import * as ipc from "../ipc/session";
import type { Session, SignupRoute } from "../ipc/session";
import { displayName, isInside, missingScopes, readSession, SIGNED_OUT } from "./rules";
import { SIGN_IN } from "./texts";

export interface SessionState {
  session: Session;
  /** A `session` read is under way. */
  busy: boolean;
  /** No `session` read has settled yet. */
  checking: boolean;
  error: string | null;
  signupRoute: SignupRoute | null;
  /** An account page is being opened. */
  opening: boolean;
  inside: boolean;
  canChatCloud: boolean;
  missingScopes: string[];
  displayName: string;
  refresh: () => Promise<void>;
  signIn: () => Promise<void>;
  createAccount: () => Promise<void>;
  signOut: () => Promise<void>;
}

interface SignedInPayload {
  ok?: unknown;
  error?: unknown;
}

export function useSessionState(): SessionState {
  const [session, setSession] = useState<Session>(SIGNED_OUT);
  const [busy, setBusy] = useState(true);
  const [checking, setChecking] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [signupRoute, setSignupRoute] = useState<SignupRoute | null>(null);
  const [opening, setOpening] = useState(false);
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const refresh = useCallback(async () => {
    setBusy(true);
    try {
      const answer = await ipc.session();
      if (!live.current) return;
      setSession(readSession(answer));
      setError(null);
    } catch (e) {
      if (live.current) setError(normaliseError(e).message);
    } finally {
      if (live.current) {
        setBusy(false);
        setChecking(false);
      }
    }
  }, []);

  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void refresh();
  }, [refresh]);

  useEffect(() => {
    const stopSynced = listenWhileMounted<SignedInPayload | null>(EVENTS.indexSynced, (e) => {
      if (e.payload?.ok === true) void refresh();
    });
    const stopSignedIn = listenWhileMounted<SignedInPayload | null>(EVENTS.signedIn, (e) => {
      if (e.payload?.ok === true) void refresh();
      else {
        const why = e.payload?.error;
        setError(typeof why === "string" && why ? why : SIGN_IN.notCompleted);
      }
    });
    return () => {
      stopSynced();
      stopSignedIn();
    };
  }, [refresh]);

  const signIn = useCallback(async () => {
    setError(null);
    try {
      await ipc.signIn();
    } catch (e) {
      if (live.current) setError(normaliseError(e).message);
    }
  }, []);

  const createAccount = useCallback(async () => {
    setError(null);
    setOpening(true);
    try {
      const route = await ipc.createAccount();
      if (live.current) setSignupRoute(route === "in_app" ? "in_app" : "web");
    } catch (e) {
      if (live.current) setError(normaliseError(e).message);
    } finally {
      if (live.current) setOpening(false);
    }
  }, []);

  const signOut = useCallback(async () => {
    try {
      await ipc.signOut();
    } catch (e) {
      if (live.current) setError(normaliseError(e).message);
    }
    // The local record is cleared whatever the program answered.
    if (live.current) setSession((s) => ({ ...s, signedIn: false, account: null, offline: false }));
  }, []);

  return useMemo(
    () => ({
      session,
      busy,
      checking,
      error,
      signupRoute,
      opening,
      inside: isInside(session),
      canChatCloud: session.signedIn,
      missingScopes: missingScopes(session),
      displayName: displayName(session),
      refresh,
      signIn,
      createAccount,
      signOut,
    }),
    [session, busy, checking, error, signupRoute, opening, refresh, signIn, createAccount, signOut],
  );
}
