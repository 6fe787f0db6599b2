// The AI section: where each kind of work runs and on which model, and how
// Ovel reaches Claude and OpenAI (the vendor's command-line tool on a
// subscription, or the HTTP API with a key and a daily cap).
//
// The panel exists while its section is shown and reads the configuration
// each time it appears. Every change answers the whole new configuration,
// which the panel shows and hands to the frame; a failure becomes the
// warning line at the top and leaves the configuration as it was.
import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from "react";
import { providerName } from "../agents/model";
import { SwapButton } from "../components/BusyButton";
import { openDialog } from "../components/folderDialog";
import { Select } from "../components/Select";
import { normaliseError } from "../ipc/client";
import type { Route } from "../ipc/commands";
import {
  aiConfig,
  listModels,
  setAiAction,
  setProviderCap,
  setProviderCli,
  setProviderFlavour,
  setProviderKey,
  type ActionId,
  type ActionRow,
  type AiConfig,
  type Flavour,
  type ProviderStatus,
} from "../ipc/models";
import { cls } from "../lib/classes";
import { capText, modelOptions, NO_MODEL, readCap, readinessLine, usedLine } from "./rules";
import { AI, PROVIDERS } from "./texts";

type Change = (call: Promise<AiConfig>) => Promise<void>;

export interface AiPanelProps {
  /** Receives every configuration a change answered. */
  onConfig: (config: AiConfig) => void;
}

export function AiPanel({ onConfig }: AiPanelProps) {
  const [config, setConfig] = useState<AiConfig | null>(null);
  const [localNames, setLocalNames] = useState<string[]>([]);
  const [warning, setWarning] = useState<string | null>(null);
  const live = useRef(true);
  const handOn = useRef(onConfig);
  handOn.current = onConfig;

  useEffect(() => {
    live.current = true;
    aiConfig()
      .then(
        (answer) => {
          if (!live.current) return;
          setConfig(answer);
          setWarning(null);
        },
        (e) => {
          if (live.current) setWarning(normaliseError(e).message);
        },
      )
      .then(() => listModels())
      .then(
        (names) => {
          if (live.current) setLocalNames(Array.isArray(names) ? names.filter((n) => typeof n === "string") : []);
        },
        () => {
          if (live.current) setLocalNames([]);
        },
      );
    return () => {
      live.current = false;
    };
  }, []);

  const change: Change = useCallback(async (call) => {
    try {
      const answer = await call;
      if (!live.current) return;
      setConfig(answer);
      setWarning(null);
      handOn.current(answer);
    } catch (e) {
      if (live.current) setWarning(normaliseError(e).message);
    }
  }, []);

  return (
    <section className="integ-panel ai" aria-labelledby="integ-ai">
      <header className="integ-head">
        <h3 id="integ-ai" className="integ-title">
          {AI.heading}
        </h3>
        <p className="integ-text">{AI.line}</p>
      </header>
      {warning && (
        <p className="field-warn" role="alert">
          {warning}
        </p>
      )}
      {config && (
        <>
          <div className="ai-block">
            <h4 className="label">{AI.whatRunsWhere}</h4>
            <ul className="ai-actions">
              {(config.actions ?? []).map((row) => (
                <ActionLine key={row.id} row={row} localNames={localNames} change={change} />
              ))}
            </ul>
          </div>
          {config.claude && <ProviderBlock status={config.claude} change={change} />}
          {config.openai && <ProviderBlock status={config.openai} change={change} />}
        </>
      )}
    </section>
  );
}

function ActionLine({ row, localNames, change }: { row: ActionRow; localNames: readonly string[]; change: Change }) {
  const id = row.id as ActionId;
  const routeName = providerName(row.route);
  const models = row.route === "ovel" ? [] : modelOptions(row.route, row.model, localNames);
  return (
    <li className="ai-action" data-action={row.id}>
      <div className="ai-action-what">
        <span className="ai-action-label">{row.label}</span>
        <span className="ai-action-blurb">{row.blurb}</span>
        {row.locked && <span className="ai-action-locked">{row.locked}</span>}
        {row.needsChoice && <span className="field-hint is-warn">{AI.needsChoice}</span>}
      </div>
      <div className="ai-action-where">
        {row.locked ? (
          <span className="ai-fixed" role="note" aria-label={AI.runsOn(row.label, routeName)}>
            {routeName}
          </span>
        ) : (
          <Select<Route>
            label={AI.providerFor(row.label)}
            value={row.route}
            options={(row.allowed ?? []).map((r) => ({ value: r, label: providerName(r) }))}
            onChange={(route) => {
              if (route !== row.route) void change(setAiAction(id, route, null));
            }}
          />
        )}
        {models.length > 0 && (
          <Select
            label={AI.modelFor(row.label)}
            value={row.model ?? NO_MODEL}
            options={models}
            onChange={(model) => {
              if (model !== (row.model ?? NO_MODEL)) void change(setAiAction(id, row.route, model === NO_MODEL ? null : model));
            }}
          />
        )}
      </div>
    </li>
  );
}

/** Text with `code` marked by backquotes. */
function WithCode({ text }: { text: string }) {
  return (
    <>
      {text.split("`").map((part, i) => (i % 2 === 1 ? <code key={i}>{part}</code> : part))}
    </>
  );
}

/** A call that runs at most once at a time, whether from its button or from Enter in its box. */
function useRun(): [boolean, (call: () => Promise<void>) => void] {
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const run = useCallback((call: () => Promise<void>) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    call().finally(() => {
      running.current = false;
      setBusy(false);
    });
  }, []);
  return [busy, run];
}

const onEnter = (then: () => void) => (e: KeyboardEvent<HTMLInputElement>) => {
  if (e.key === "Enter") {
    e.preventDefault();
    then();
  }
};

function ProviderBlock({ status, change }: { status: ProviderStatus; change: Change }) {
  const provider = status.provider;
  const t = PROVIDERS[provider];
  const flavours: { value: Flavour; label: string }[] = [
    { value: "cli", label: AI.subscription(t.tool) },
    { value: "api", label: AI.payPerToken(t.key) },
  ];

  return (
    <section className="ai-provider" data-provider={provider} aria-labelledby={`ai-${provider}`}>
      <header className="ai-provider-head">
        <h4 id={`ai-${provider}`} className="integ-title is-sm">
          {t.name}
        </h4>
        <span className={cls("ai-readiness", status.ready && "is-ready")}>{readinessLine(status)}</span>
      </header>
      <div className="pills" role="radiogroup" aria-label={AI.reaches(t.name)}>
        {flavours.map((f) => (
          <button
            type="button"
            key={f.value}
            className="pill"
            role="radio"
            aria-checked={status.flavour === f.value}
            onClick={() => {
              if (status.flavour !== f.value) void change(setProviderFlavour(provider, f.value));
            }}
          >
            {f.label}
          </button>
        ))}
      </div>
      {status.flavour === "cli" ? <CliSetting status={status} change={change} /> : <KeySetting status={status} change={change} />}
      <CapSetting status={status} change={change} />
    </section>
  );
}

function CliSetting({ status, change }: { status: ProviderStatus; change: Change }) {
  const t = PROVIDERS[status.provider];
  const choose = async () => {
    let chosen: string | string[] | null;
    try {
      chosen = await openDialog({ multiple: false, directory: false });
    } catch {
      return;
    }
    if (typeof chosen === "string" && chosen) await change(setProviderCli(status.provider, chosen));
  };
  return (
    <div className="ai-cli">
      <div className="ai-cli-line">
        {status.cliPath ? <code className="ai-cli-path">{status.cliPath}</code> : <span className="ai-missing">{AI.notFound}</span>}
        {status.cliPath && (
          <span className="ai-cli-source">{status.cliSource === "setting" ? AI.yourChoice : AI.foundAutomatically}</span>
        )}
        <button type="button" className="do" onClick={() => void choose()}>
          {AI.choose}
        </button>
        {status.cliSource === "setting" && (
          <button type="button" className="ghost" onClick={() => void change(setProviderCli(status.provider, null))}>
            {AI.resetCli}
          </button>
        )}
      </div>
      {status.cliProblem && <p className="field-hint is-warn">{status.cliProblem}</p>}
      <p className="field-hint">
        <WithCode text={t.signIn} />
        {AI.notInstalled}
        <code>{t.install}</code>
      </p>
    </div>
  );
}

function KeySetting({ status, change }: { status: ProviderStatus; change: Change }) {
  const t = PROVIDERS[status.provider];
  const [key, setKey] = useState("");
  const [saving, run] = useRun();
  const trimmed = key.trim();
  const save = () => {
    if (!trimmed) return;
    run(async () => {
      try {
        await change(setProviderKey(status.provider, trimmed));
      } finally {
        // The key leaves the page's memory whether or not it was taken.
        setKey("");
      }
    });
  };
  return (
    <div className="ai-key">
      <div className="ai-key-line">
        <input
          className="field-text"
          type="password"
          autoComplete="off"
          spellCheck={false}
          aria-label={AI.keyName(t.vendor)}
          placeholder={status.hasKey ? AI.keySaved : AI.pasteKey(t.vendor)}
          value={key}
          onChange={(e) => setKey(e.target.value)}
          onKeyDown={onEnter(save)}
        />
        <SwapButton className="do" label={AI.save} busyLabel={AI.saving} busy={saving} disabled={!trimmed} onClick={save} />
        {status.hasKey && (
          <button type="button" className="ghost" onClick={() => void change(setProviderKey(status.provider, null))}>
            {AI.remove}
          </button>
        )}
      </div>
      <p className="field-hint">{AI.keyKept(t.vendor)}</p>
    </div>
  );
}

function CapSetting({ status, change }: { status: ProviderStatus; change: Change }) {
  const [text, setText] = useState(() => capText(status.capPerDay));
  const [refused, setRefused] = useState(false);
  const [saving, run] = useRun();
  const id = `ai-cap-${status.provider}`;

  // The box shows the cap again whenever the configuration's cap changes.
  useEffect(() => {
    setText(capText(status.capPerDay));
    setRefused(false);
  }, [status.capPerDay]);

  const save = () => {
    const cap = readCap(text);
    setRefused(!cap.ok);
    if (cap.ok) run(() => change(setProviderCap(status.provider, cap.tokens)));
  };
  return (
    <div className="ai-cap">
      <label className="field-label" htmlFor={id}>
        {AI.capLabel}
      </label>
      <div className="ai-key-line">
        <input
          id={id}
          className="field-text is-narrow"
          type="text"
          inputMode="numeric"
          placeholder={AI.capPlaceholder}
          value={text}
          onChange={(e) => {
            setText(e.target.value);
            setRefused(false);
          }}
          onKeyDown={onEnter(save)}
        />
        <SwapButton className="do" label={AI.save} busyLabel={AI.saving} busy={saving} onClick={save} />
      </div>
      {refused && (
        <p className="field-warn" role="alert">
          {AI.badCap}
        </p>
      )}
      <p className="field-hint">{usedLine(status)}</p>
    </div>
  );
}
