// The Agents page: the founder's agents in roster order, each opening its
// chat, with approve, edit and delete beside it; the editor; the delete
// question; and the sync with the cloud. The frame does the saving,
// archiving, approving and syncing.
import { useEffect, useState } from "react";
import { Initials } from "../../agents/Initials";
import { blankAgent, rosterOrder, type Agent } from "../../agents/model";
import type { ViewGivenMap } from "../../frame/given";
import { normaliseError } from "../../ipc/client";
import { AgentEditor } from "./AgentEditor";
import { agentFacts, canSave, trimmed } from "./agents";
import { Modal } from "../../components/Modal";
import { A } from "./texts";
import "./agents.css";

let handledSignal = 0;

export default function AgentsView(p: ViewGivenMap["agents"]) {
  const agents = rosterOrder(p.agents);
  const [draft, setDraft] = useState<Agent | null>(null);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<Agent | null>(null);
  const [approving, setApproving] = useState<string | null>(null);

  const edit = (agent: Agent) => {
    setError(null);
    setDraft(agent);
  };

  // The page may mount with the signal already raised (the palette switches
  // here and raises it at once); a signal seen once is not acted on again
  // when the page comes back.
  useEffect(() => {
    if (p.newAgentSignal <= handledSignal) return;
    handledSignal = p.newAgentSignal;
    edit(blankAgent());
  }, [p.newAgentSignal]);

  const save = async () => {
    if (!draft || !canSave(p.agents, draft)) return;
    setSaving(true);
    try {
      await p.save(trimmed(draft));
      setDraft(null);
    } catch (e) {
      setError(normaliseError(e).message);
    } finally {
      setSaving(false);
    }
  };

  const approve = async (id: string) => {
    setApproving(id);
    try {
      await p.approve(id);
    } catch {
      // The frame reports an approval's failure; the row keeps its button.
    } finally {
      setApproving(null);
    }
  };

  const sync = p.sync;
  return (
    <div className="col agents-page">
      <header className="agents-head">
        <div>
          <h1 className="agents-title">{A.title}</h1>
          <p className="agents-lead">{A.lead}</p>
        </div>
        <div className="agents-actions">
          {sync && (
            <button type="button" className="ghost" disabled={p.syncBusy} onClick={() => void sync().catch(() => undefined)}>
              {p.syncBusy ? A.syncing : A.sync}
            </button>
          )}
          <button type="button" className="go" onClick={() => edit(blankAgent())}>
            {A.newAgent}
          </button>
        </div>
      </header>
      {p.syncNote && <p className="agents-sync-note">{p.syncNote}</p>}

      <ul className="agents-list">
        {agents.map((a) => {
          const reg = a.registry;
          const facts = agentFacts(a, p.chosenModel, p.openTasks[a.id] ?? 0);
          return (
            <li key={a.id} className="agent-row">
              <button type="button" className="agent-open" aria-label={A.chatWith(a.name)} onClick={() => p.openChat(a.id)}>
                <Initials name={a.name} size="md" className="is-lg agent-badge" />
                <span className="agent-text">
                  <span className="agent-name">
                    {a.name}
                    {a.builtin && <span className="agent-tag">{A.builtinTag}</span>}
                  </span>
                  <span className="agent-job">{a.role || A.noJob}</span>
                  <span className="agent-prompt-line">{a.prompt || A.noPrompt}</span>
                  <span className="agent-facts">
                    <span className="agent-fact-first">{facts[0]}</span>
                    {facts.slice(1).map((f) => ` · ${f}`).join("")}
                  </span>
                </span>
              </button>
              <span className="agent-row-actions">
                {reg && !reg.approvedAt && (
                  <button type="button" className="agent-approve" disabled={approving !== null} onClick={() => void approve(a.id)}>
                    {approving === a.id ? A.approving : A.approve}
                  </button>
                )}
                <button type="button" className="ghost" onClick={() => edit(a)}>
                  {A.edit}
                </button>
                {!a.builtin && (
                  <button type="button" className="ghost" onClick={() => setDeleting(a)}>
                    {A.delete}
                  </button>
                )}
              </span>
            </li>
          );
        })}
      </ul>

      <AgentEditor
        draft={draft}
        agents={p.agents}
        localModels={p.localModels}
        fallbackModel={p.chosenModel}
        appRoute={p.agentsRoute}
        saving={saving}
        error={error}
        ready={draft !== null && canSave(p.agents, draft)}
        onChange={setDraft}
        onSave={() => void save()}
        onClose={() => setDraft(null)}
      />

      <Modal
        open={deleting !== null}
        onClose={() => setDeleting(null)}
        size="sm"
        title={deleting ? (deleting.registry ? A.retireTitle(deleting.name) : A.deleteTitle(deleting.name)) : ""}
        description={deleting?.registry ? A.retireBody : A.deleteBody}
        footer={
          <>
            <button type="button" className="ghost" onClick={() => setDeleting(null)}>
              {A.keep}
            </button>
            <button
              type="button"
              className="go is-danger"
              onClick={() => {
                if (deleting) void p.remove(deleting.id).catch(() => undefined);
                setDeleting(null);
              }}
            >
              {A.delete}
            </button>
          </>
        }
      />
    </div>
  );
}
