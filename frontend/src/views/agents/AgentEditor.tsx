// The agent editor: name, job and prompt, then the model for a local agent,
// or the reach, route, model and the right to hire for a registry agent.
import { Modal } from "../../components/Modal";
import { AGENT_ROUTES, choices, TIERS, type Agent, type Registry } from "../../agents/model";
import type { Route } from "../../ipc/commands";
import { effectiveRoute, modelAfterRoute, nameClashes } from "./agents";
import { A } from "./texts";

export interface AgentEditorProps {
  draft: Agent | null;
  agents: readonly Agent[];
  localModels: readonly string[];
  fallbackModel: string | null;
  appRoute: Route;
  saving: boolean;
  error: string | null;
  ready: boolean;
  onChange: (draft: Agent) => void;
  onSave: () => void;
  onClose: () => void;
}

interface PillOption {
  id: string | null;
  label: string;
}

function Pills({ label, options, value, onPick }: { label: string; options: readonly PillOption[]; value: string | null; onPick: (id: string | null) => void }) {
  return (
    <div className="pills" role="radiogroup" aria-label={label}>
      {options.map((o) => (
        <button key={o.id ?? ""} type="button" className="pill" role="radio" aria-checked={o.id === value} onClick={() => onPick(o.id)}>
          {o.label}
        </button>
      ))}
    </div>
  );
}

export function AgentEditor(p: AgentEditorProps) {
  const d = p.draft;
  const exists = d ? p.agents.some((a) => a.id === d.id) : false;
  const set = (change: Partial<Agent>) => d && p.onChange({ ...d, ...change });
  const setReg = (change: Partial<Registry>) => d?.registry && p.onChange({ ...d, registry: { ...d.registry, ...change } });

  const localOptions: PillOption[] = [{ id: null, label: A.defaultModel(p.fallbackModel) }, ...p.localModels.map((n) => ({ id: n, label: n }))];
  const reg = d?.registry;
  const route = reg ? effectiveRoute(reg.route, p.appRoute) : "local";
  const modelOptions = route === "local" ? localOptions : choices(route, p.localModels);

  return (
    <Modal
      open={d !== null}
      onClose={p.onClose}
      size="lg"
      className="agent-editor"
      title={d && exists ? A.editTitle(d.name) : A.newAgent}
      description={A.editorDescription}
      footer={
        <>
          <button type="button" className="ghost" onClick={p.onClose}>
            {A.cancel}
          </button>
          <button type="button" className="go" disabled={!p.ready || p.saving} onClick={p.onSave}>
            {p.saving ? A.saving : exists ? A.save : A.create}
          </button>
        </>
      }
    >
      {d && (
        <div className="agent-form">
          {p.error && (
            <p className="agent-save-error" role="alert">
              {A.saveFailed(p.error)}
            </p>
          )}
          <label className="field-row">
            <span className="field-label">{A.name}</span>
            <input className="field-text" data-autofocus="" value={d.name} placeholder={A.namePlaceholder} onChange={(e) => set({ name: e.target.value })} />
            {nameClashes(p.agents, d) && <span className="field-hint is-warn">{A.clash}</span>}
          </label>
          <label className="field-row">
            <span className="field-label">{A.job}</span>
            <input className="field-text" value={d.role} placeholder={A.jobPlaceholder} onChange={(e) => set({ role: e.target.value })} />
          </label>
          <label className="field-row">
            <span className="field-label">{A.prompt}</span>
            <textarea className="field-area agent-prompt" rows={9} value={d.prompt} placeholder={A.promptPlaceholder} onChange={(e) => set({ prompt: e.target.value })} />
            <span className="field-hint">{A.promptHint}</span>
          </label>
          {!reg ? (
            <div className="field-row">
              <span className="field-label">{A.model}</span>
              <Pills label={A.modelGroup} options={localOptions} value={d.model} onPick={(id) => set({ model: id })} />
            </div>
          ) : (
            <>
              <div className="field-row">
                <span className="field-label">{A.reach}</span>
                <Pills label={A.reachGroup} options={TIERS.map((t) => ({ id: t.value, label: t.label }))} value={reg.tier} onPick={(id) => setReg({ tier: id ?? "corpus" })} />
                <span className="field-hint">{TIERS.find((t) => t.value === reg.tier)?.blurb ?? TIERS[0].blurb}</span>
              </div>
              <div className="field-row">
                <span className="field-label">{A.runsOn}</span>
                <Pills
                  label={A.runsOnGroup}
                  options={AGENT_ROUTES.map((r) => ({ id: r.value, label: r.label }))}
                  value={reg.route || "default"}
                  onPick={(id) => {
                    const next = id ?? "default";
                    p.onChange({ ...d, model: modelAfterRoute(d.model, next, p.appRoute), registry: { ...reg, route: next } });
                  }}
                />
                <span className="field-hint">{(AGENT_ROUTES.find((r) => r.value === (reg.route || "default")) ?? AGENT_ROUTES[0]).blurb}</span>
              </div>
              <div className="field-row">
                <span className="field-label">{A.model}</span>
                {route === "ovel" ? (
                  <span className="field-hint">{A.ovelModel}</span>
                ) : (
                  <Pills label={A.modelGroup} options={modelOptions} value={d.model} onPick={(id) => set({ model: id })} />
                )}
              </div>
              <label className="field-row agent-hire">
                <span className="agent-check">
                  <input type="checkbox" checked={reg.canCreateAgents} onChange={(e) => setReg({ canCreateAgents: e.target.checked })} />
                  {A.canCreate}
                </span>
                <span className="field-hint">{A.canCreateHint}</span>
              </label>
            </>
          )}
        </div>
      )}
    </Modal>
  );
}
