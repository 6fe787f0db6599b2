// The set-up page: the four things that each switch on a part of Ovel (a
// folder, a model it can reach, a mailbox on this computer, the local
// reader), after the sign-in that is always done (or, local-only, the
// account that is not needed). The frame computes the
// facts and owns every action; the page draws the steps by their state,
// the first open one with the primary button.
import type { ReactNode } from "react";
import type { ViewGivenMap } from "../../frame/given";
import { openExternal } from "../../ipc/external";
import type { ReaderStatus } from "../../ipc/reader";
import { cls } from "../../lib/classes";
import { destinationLine, headingLead, readerAction, readerLine, readerTrouble, routeButtons } from "../../setup/lines";
import { summarise, type StepId, type StepState } from "../../setup/steps";
import { OLLAMA_DOWNLOAD, SETUP } from "../../setup/texts";
import "./setup.css";

type Props = ViewGivenMap["setup"];

export default function SetupView(p: Props) {
  const summary = summarise(p.facts);
  const { steps } = summary;
  const look = (id: StepId) => (summary.leading === id ? "go" : "do");

  return (
    <div className="col setup">
      <h1 className="headline setup-line">
        {headingLead(summary.open)}
        <em>{SETUP.yours}</em>.
      </h1>
      <p className="setup-intro">{SETUP.intro}</p>
      <ol className="setup-steps">
        {p.localOnly ? (
          <Step state="done" title={SETUP.localOnly.title}>
            <p className="setup-say">{SETUP.localOnly.line}</p>
          </Step>
        ) : (
          <Step state="done" title={SETUP.signedIn.title}>
            <p className="setup-say">{p.accountEmail ? SETUP.signedIn.knownAs(p.accountEmail) : SETUP.signedIn.anonymous}</p>
          </Step>
        )}

        <Step state={steps.folder} title={SETUP.folder.title}>
          {steps.folder === "done" && p.workspace ? (
            <p className="setup-say">
              <code>{p.workspace.path}</code> · {SETUP.folder.readable(p.workspace.readable, p.workspace.readableCapped)}
            </p>
          ) : steps.folder === "unknown" ? (
            <p className="setup-say">{SETUP.folder.checking}</p>
          ) : steps.folder === "open" ? (
            <>
              <p className="setup-say">
                {SETUP.folder.openBefore}
                <code>{SETUP.folder.openCode}</code>
                {SETUP.folder.openAfter}
              </p>
              <button type="button" className={look("folder")} disabled={p.folderBusy} onClick={p.attachFolder}>
                {p.folderBusy ? SETUP.folder.opening : SETUP.folder.choose}
              </button>
            </>
          ) : null}
        </Step>

        <Step state={steps.destination} title={SETUP.destination.title}>
          <p className="setup-say">{destinationLine(steps.destination, p.facts.routes, p.chatRoute)}</p>
          <RoutePicker {...p} quiet={steps.destination === "done"} />
        </Step>

        <Step state={steps.mail} title={SETUP.mail.title}>
          {steps.mail === "done" ? (
            <p className="setup-say">{SETUP.mail.connected(p.facts.mailboxes ?? 0)}</p>
          ) : steps.mail === "unknown" ? (
            <p className="setup-say">{SETUP.mail.checking}</p>
          ) : (
            <>
              <p className="setup-say">{p.localOnly ? SETUP.mail.openLocalOnly : SETUP.mail.open}</p>
              <button type="button" className={look("mail")} onClick={p.connectMailbox}>
                {SETUP.mail.connect}
              </button>
            </>
          )}
        </Step>

        <Step state={steps.reader} title={SETUP.reader.title}>
          <Reader status={p.facts.reader} look={look("reader")} setUp={p.setUpReader} />
        </Step>
      </ol>
      {summary.open > 0 && (
        <footer className="setup-foot">
          <button type="button" className="ghost" onClick={p.dismiss}>
            {SETUP.dismiss}
          </button>
          <p className="setup-note">{SETUP.dismissNote}</p>
        </footer>
      )}
    </div>
  );
}

function Step({ state, title, children }: { state: StepState; title: string; children?: ReactNode }) {
  return (
    <li className="setup-step" data-state={state}>
      <span className="setup-mark" aria-hidden="true">
        {state === "done" ? "✓" : ""}
      </span>
      <div className="setup-body">
        <h2 className="setup-title">{title}</h2>
        {children}
      </div>
    </li>
  );
}

function RoutePicker({ facts, chatRoute, chooseRoute, quiet }: Props & { quiet: boolean }) {
  const routes = facts.routes;
  if (!routes || routes.length === 0) return <p className="setup-say is-waiting">{SETUP.destination.checkingRoutes}</p>;
  return (
    <div className={cls("setup-routes", quiet && "is-settled")}>
      {routeButtons(routes, chatRoute).map((b) => (
        <button
          type="button"
          key={b.route}
          className="setup-route"
          data-route={b.route}
          data-lit={b.lit || undefined}
          disabled={b.disabled}
          onClick={() => chooseRoute(b.route)}
        >
          <span className="setup-dot" aria-hidden="true" />
          <span className="setup-route-name">{b.name}</span>
          <span className="setup-route-state">{b.state}</span>
        </button>
      ))}
    </div>
  );
}

function Reader({ status, look, setUp }: { status: ReaderStatus | null; look: string; setUp: () => void }) {
  const line = readerLine(status);
  const t = SETUP.reader;
  const action = readerAction(status);
  const trouble = readerTrouble(status);
  let said: ReactNode;
  switch (line.kind) {
    case "checking":
      said = t.checking;
      break;
    case "work":
      said = line.line;
      break;
    case "ready":
      said = (
        <>
          {t.readyBefore}
          <code>{line.model}</code>
          {t.readyAfter}
          {line.steadier && (
            <>
              {" "}
              {t.steadierBefore}
              <code>{t.steadierCode}</code>
              {t.steadierAfter}
            </>
          )}
        </>
      );
      break;
    case "remote":
      said = t.remote;
      break;
    case "on":
      said = (
        <>
          {t.onBefore}
          <code>{t.onCode}</code>
          {t.onAfter}
        </>
      );
      break;
    case "off":
      said = t.off;
      break;
    case "stopped":
      said = t.stopped;
      break;
    case "absent":
      said = (
        <>
          {t.absentBefore}
          <strong>{t.absentBold}</strong>
          {line.oneClick ? t.absentAfter : t.absentAfterNoInstall}
        </>
      );
      break;
  }
  const bar = line.kind === "work" ? line.bar : null;
  return (
    <>
      <p className="setup-say" data-reader={line.kind}>
        {said}
      </p>
      {bar && line.kind === "work" && (
        <div
          className="setup-bar"
          role="progressbar"
          aria-label={bar.name}
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={line.percent ?? undefined}
          data-indeterminate={bar.indeterminate || undefined}
        >
          <span className="setup-bar-fill" style={{ width: `${bar.fill * 100}%` }} />
        </div>
      )}
      {trouble && <p className="setup-say is-bad">{trouble}</p>}
      {action === "get" ? (
        <button type="button" className={look} onClick={() => void openExternal(OLLAMA_DOWNLOAD).catch(() => {})}>
          {t.buttons.get}
        </button>
      ) : action ? (
        <button type="button" className={look} onClick={setUp}>
          {t.buttons[action]}
        </button>
      ) : null}
    </>
  );
}
