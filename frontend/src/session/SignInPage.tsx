// The page shown while the founder is neither signed in nor running
// without an account: sign in, or make an account, in the real browser.
// The whole page drags the window.
import { useState } from "react";
import { SwapButton } from "../components/BusyButton";
import { Wordmark } from "../components/Wordmark";
import { DRAG_REGION } from "../frame/windowing";
import { PrivacyDialog } from "./PrivacyDialog";
import { SIGN_IN } from "./texts";
import type { SessionState } from "./useSession";
import "./signin.css";

export function SignInPage({ state }: { state: SessionState }) {
  const [privacy, setPrivacy] = useState(false);
  const locked = state.busy || state.opening;
  return (
    <main className="signin" {...DRAG_REGION}>
      <div className="signin-body">
        <div className="id">
          <Wordmark />
        </div>
        <h1 className="signin-head">
          {SIGN_IN.headline}
          <em>{SIGN_IN.headlineEmphasis}</em>
        </h1>
        <p className="signin-lead">{SIGN_IN.lead}</p>
        <div className="signin-actions">
          <SwapButton
            className="go"
            label={SIGN_IN.signIn}
            busyLabel={SIGN_IN.opening}
            busy={state.busy}
            disabled={locked}
            onClick={state.signIn}
          />
          <SwapButton
            className="ghost"
            label={SIGN_IN.createAccount}
            busyLabel={SIGN_IN.opening}
            busy={state.opening}
            disabled={locked}
            onClick={state.createAccount}
          />
        </div>
        {state.signupRoute && (
          <p className="signin-route">
            {state.signupRoute === "in_app" ? (
              SIGN_IN.inApp
            ) : (
              <>
                {SIGN_IN.webBefore}
                <strong>{SIGN_IN.webBold}</strong>
                {SIGN_IN.webAfter}
              </>
            )}
            {state.signupRoute === "web" && " "}
            <button type="button" className="linkish" disabled={locked} onClick={state.createAccount}>
              {SIGN_IN.again}
            </button>
          </p>
        )}
        <p className="signin-note">{SIGN_IN.browser}</p>
        <p className="signin-note">
          {SIGN_IN.usage}{" "}
          <button type="button" className="linkish" onClick={() => setPrivacy(true)}>
            {SIGN_IN.privacyLink}
          </button>
        </p>
        {state.error && (
          <p className="signin-error" role="alert">
            {state.error}
          </p>
        )}
      </div>
      <PrivacyDialog open={privacy} onClose={() => setPrivacy(false)} />
    </main>
  );
}
