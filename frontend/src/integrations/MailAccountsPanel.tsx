// The Mail section's accounts: the mailboxes read into the local index,
// each with its removal and confirmation, and the three ways to connect
// one (Outlook through the browser, Gmail with an app password, any other
// IMAP mailbox). The panel exists only while its section is shown, so
// leaving the section drops typed values, confirmations and errors.
//
// Each failure shows its sentence under the control that started it; one
// removal runs at a time, and every connection that succeeds reads the list
// again and starts a local mail sync. The list is read again when a sync
// ends, the one started here or the background mail pass, so that a row
// says when its mailbox was last read while the dialog stays open.
import { useCallback, useEffect, useRef, useState, type ChangeEvent, type ReactNode, type RefObject } from "react";
import { BusyButton, SwapButton } from "../components/BusyButton";
import { EVENTS, listenWhileMounted, normaliseError, passRanKey } from "../ipc/client";
import {
  mailAccountRemove,
  mailAccounts,
  mailConnectGraph,
  mailConnectImap,
  mailSyncLocal,
  type MailAccount,
} from "../ipc/commands";
import { openExternal } from "../ipc/external";
import { mailAccountKind } from "../lib/format";
import { EMPTY_IMAP, gmailPassword, imapReady, imapServer, portValid, syncedLine, type ImapFields } from "./rules";
import { GOOGLE_APP_PASSWORDS, MAIL } from "./texts";

/** Starts a local sync whose progress nobody here shows; resolves when it ends, its failure ignored too. */
function startLocalSync(): Promise<void> {
  return mailSyncLocal(() => {}).then(
    () => {},
    () => {},
  );
}

const message = (e: unknown) => normaliseError(e).message;

export function MailAccountsPanel() {
  const [accounts, setAccounts] = useState<MailAccount[] | null>(null);
  const [listError, setListError] = useState<string | null>(null);
  const live = useRef(true);

  const readList = useCallback(async () => {
    try {
      const list = await mailAccounts();
      if (!live.current) return;
      setAccounts(Array.isArray(list) ? list : []);
      setListError(null);
    } catch (e) {
      if (live.current) setListError(message(e));
    }
  }, []);

  useEffect(() => {
    live.current = true;
    void readList();
    return () => {
      live.current = false;
    };
  }, [readList]);

  const connected = useCallback(() => {
    void readList();
    void startLocalSync().then(() => {
      if (live.current) void readList();
    });
  }, [readList]);

  useEffect(
    () =>
      listenWhileMounted(EVENTS.passRan, (e) => {
        if (passRanKey(e.payload) === "mail") void readList();
      }),
    [readList],
  );

  return (
    <div className="mailacc">
      {listError && (
        <p className="field-warn" role="alert">
          {listError}
        </p>
      )}
      <AccountList accounts={accounts} failed={listError !== null} afterRemoval={readList} />
      <OutlookConnect live={live} onConnected={connected} />
      <GmailConnect live={live} onConnected={connected} />
      <ImapConnect live={live} onConnected={connected} />
    </div>
  );
}

interface ListProps {
  accounts: MailAccount[] | null;
  failed: boolean;
  afterRemoval: () => Promise<void>;
}

function AccountList({ accounts, failed, afterRemoval }: ListProps) {
  const [confirming, setConfirming] = useState<string | null>(null);
  const [alsoDelete, setAlsoDelete] = useState(false);
  const [removing, setRemoving] = useState(false);
  const [rowError, setRowError] = useState<{ id: string; message: string } | null>(null);
  const running = useRef(false);

  if (accounts === null) return failed ? null : <p className="empty-line">{MAIL.reading}</p>;
  if (accounts.length === 0) return <p className="empty-line">{MAIL.none}</p>;

  const ask = (id: string) => {
    if (running.current) return;
    setConfirming(id);
    setAlsoDelete(false);
    setRowError((e) => (e?.id === id ? null : e));
  };

  const remove = async (id: string) => {
    if (running.current) return;
    running.current = true;
    setRemoving(true);
    try {
      await mailAccountRemove(id, alsoDelete);
      setConfirming(null);
      await afterRemoval();
    } catch (e) {
      setRowError({ id, message: message(e) });
    } finally {
      running.current = false;
      setRemoving(false);
    }
  };

  const now = new Date();
  return (
    <ul className="mailacc-list">
      {accounts.map((a) => (
        <li key={a.id} className="mailacc-row" data-account={a.id}>
          <div className="mailacc-line">
            <div className="mailacc-who">
              <span className="mailacc-address">{a.address}</span>
              <span className="mailacc-meta">
                {[mailAccountKind(a), a.imapHost, syncedLine(a, now)].filter(Boolean).join(" · ")}
              </span>
            </div>
            <button type="button" className="do" disabled={removing} onClick={() => ask(a.id)}>
              {MAIL.disconnect}
            </button>
          </div>
          {confirming === a.id && (
            <div className="mailacc-confirm" role="group" aria-label={MAIL.confirm}>
              <label className="mailacc-tick">
                <input
                  type="checkbox"
                  checked={alsoDelete}
                  disabled={removing}
                  onChange={(e) => setAlsoDelete(e.target.checked)}
                />
                {MAIL.deleteToo}
              </label>
              <div className="integ-actions">
                <button type="button" className="ghost" disabled={removing} onClick={() => setConfirming(null)}>
                  {MAIL.keep}
                </button>
                <SwapButton
                  className="go is-danger"
                  label={MAIL.confirm}
                  busyLabel={MAIL.disconnecting}
                  busy={removing}
                  onClick={() => remove(a.id)}
                />
              </div>
              {rowError?.id === a.id && (
                <p className="field-warn" role="alert">
                  {rowError.message}
                </p>
              )}
            </div>
          )}
        </li>
      ))}
    </ul>
  );
}

interface ConnectProps {
  /** False once the panel is gone: late answers change nothing. */
  live: RefObject<boolean>;
  onConnected: () => void;
}

/** Runs one connection attempt, keeping its failure for the line under the button. */
function useAttempt(live: RefObject<boolean>) {
  const [error, setError] = useState<string | null>(null);
  const attempt = async (call: () => Promise<unknown>, then: () => void) => {
    setError(null);
    try {
      await call();
      if (live.current) then();
    } catch (e) {
      if (live.current) setError(message(e));
    }
  };
  return { error, attempt };
}

function Failure({ text }: { text: string | null }) {
  return text ? (
    <p className="field-warn" role="alert">
      {text}
    </p>
  ) : null;
}

function OutlookConnect({ live, onConnected }: ConnectProps) {
  const { error, attempt } = useAttempt(live);
  return (
    <section className="mailacc-way" aria-labelledby="mail-outlook">
      <h4 id="mail-outlook" className="mailacc-way-title">
        {MAIL.outlook.heading}
      </h4>
      <p className="field-hint">{MAIL.outlook.hint}</p>
      <div className="integ-actions">
        <BusyButton
          className="do"
          label={MAIL.outlook.connect}
          busyLabel={MAIL.outlook.waiting}
          action={() => attempt(mailConnectGraph, onConnected)}
        />
      </div>
      <Failure text={error} />
    </section>
  );
}

function GmailConnect({ live, onConnected }: ConnectProps) {
  const [address, setAddress] = useState("");
  const [password, setPassword] = useState("");
  const { error, attempt } = useAttempt(live);
  const ready = address.trim() !== "" && password !== "";
  const connect = () =>
    attempt(
      () => mailConnectImap(address.trim(), gmailPassword(password)),
      () => {
        setAddress("");
        setPassword("");
        onConnected();
      },
    );
  return (
    <section className="mailacc-way" aria-labelledby="mail-gmail">
      <h4 id="mail-gmail" className="mailacc-way-title">
        {MAIL.gmail.heading}
      </h4>
      <p className="field-hint">
        {MAIL.gmail.hint}{" "}
        <button type="button" className="linkish" onClick={() => openExternal(GOOGLE_APP_PASSWORDS).catch(() => {})}>
          {MAIL.gmail.create}
        </button>
      </p>
      <div className="mailacc-fields">
        <Field label={MAIL.gmail.address}>
          <input
            className="field-text"
            type="email"
            placeholder={MAIL.gmail.addressPlaceholder}
            value={address}
            onChange={(e) => setAddress(e.target.value)}
          />
        </Field>
        <Field label={MAIL.gmail.password}>
          <input
            className="field-text"
            type="password"
            autoComplete="off"
            placeholder={MAIL.gmail.passwordPlaceholder}
            value={password}
            onChange={(e) => setPassword(e.target.value)}
          />
        </Field>
      </div>
      <div className="integ-actions">
        <BusyButton
          className="do"
          label={MAIL.gmail.connect}
          busyLabel={MAIL.gmail.checking}
          disabled={!ready}
          action={connect}
        />
      </div>
      <Failure text={error} />
    </section>
  );
}

function ImapConnect({ live, onConnected }: ConnectProps) {
  const [fields, setFields] = useState<ImapFields>(EMPTY_IMAP);
  const { error, attempt } = useAttempt(live);
  const set = (key: keyof ImapFields) => (e: ChangeEvent<HTMLInputElement>) =>
    setFields((f) => ({ ...f, [key]: e.target.value }));
  const t = MAIL.imap;
  const noAutofix = { autoCapitalize: "off", autoCorrect: "off", spellCheck: false } as const;
  const connect = () =>
    attempt(
      () => mailConnectImap(fields.address.trim(), fields.password, { ...imapServer(fields) }),
      () => {
        setFields(EMPTY_IMAP);
        onConnected();
      },
    );
  return (
    <section className="mailacc-way" aria-labelledby="mail-imap">
      <h4 id="mail-imap" className="mailacc-way-title">
        {t.heading}
      </h4>
      <p className="field-hint">{t.hint}</p>
      <div className="mailacc-fields">
        <Field label={t.address}>
          <input
            className="field-text"
            type="email"
            autoComplete="off"
            placeholder={t.addressPlaceholder}
            value={fields.address}
            onChange={set("address")}
          />
        </Field>
        <Field label={t.password}>
          <input
            className="field-text"
            type="password"
            autoComplete="off"
            value={fields.password}
            onChange={set("password")}
          />
        </Field>
        <Field label={t.server}>
          <input
            className="field-text"
            type="text"
            placeholder={t.serverPlaceholder}
            {...noAutofix}
            value={fields.server}
            onChange={set("server")}
          />
        </Field>
        <Field label={t.port}>
          <input
            className="field-text"
            type="text"
            inputMode="numeric"
            placeholder={t.portPlaceholder}
            value={fields.port}
            onChange={set("port")}
          />
        </Field>
        <Field label={t.username}>
          <input
            className="field-text"
            type="text"
            placeholder={t.usernamePlaceholder}
            {...noAutofix}
            value={fields.username}
            onChange={set("username")}
          />
        </Field>
      </div>
      {!portValid(fields.port) && (
        <p className="field-warn" role="alert">
          {t.badPort}
        </p>
      )}
      <div className="integ-actions">
        <BusyButton
          className="do"
          label={t.connect}
          busyLabel={t.checking}
          disabled={!imapReady(fields)}
          action={connect}
        />
      </div>
      <Failure text={error} />
    </section>
  );
}

function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="field-row">
      <span className="field-label">{label}</span>
      {children}
    </label>
  );
}
