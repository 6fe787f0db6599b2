// Personalization: how Ovel talks to the founder in chat, edited as a draft
// against the saved set, and the block of text the chat models are told.
import { useEffect, useState } from "react";
import { SwapButton } from "../../components/BusyButton";
import { normaliseError } from "../../ipc/client";
import { personalGet, personalSet, type PersonalPrefs } from "../../ipc/personal";
import { cls } from "../../lib/classes";
import { Line, Segmented, useMounted } from "./kit";
import { AVOIDS, DEFAULT_PREFS, LENGTHS, readPersonal, samePrefs, TONES, toggled, TRAITS } from "./personal";
import { PERSONAL } from "./texts";

const MAX_CALL_ME = 60;
const MAX_INSTRUCTIONS = 1500;

export function PersonalSection({ live, localOnly }: { live: boolean; localOnly: boolean }) {
  const [saved, setSaved] = useState<PersonalPrefs | null>(null);
  const [draft, setDraft] = useState<PersonalPrefs>(DEFAULT_PREFS);
  const [block, setBlock] = useState<string | null>(null);
  const [trouble, setTrouble] = useState<string | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const mounted = useMounted();

  /** Takes an answer as the saved set and the draft; false for a failure or an answer of the wrong shape. */
  const take = async (call: Promise<unknown>): Promise<string | null | false> => {
    try {
      const got = readPersonal(await call);
      if (!mounted.current) return false;
      if (!got) {
        setTrouble(PERSONAL.unreadable);
        return false;
      }
      setSaved(got.prefs);
      setDraft(got.prefs);
      setBlock(got.block);
      setTrouble(null);
      return got.block;
    } catch (e) {
      if (mounted.current) setTrouble(normaliseError(e).message);
      return false;
    }
  };

  useEffect(() => {
    if (live) void take(personalGet());
    // Read once each time the section becomes live.
  }, [live]);

  const edit = (patch: Partial<PersonalPrefs>) => {
    setDraft((d) => ({ ...d, ...patch }));
    setMessage(null);
  };

  const save = async (prefs: PersonalPrefs) => {
    setSaving(true);
    const got = await take(personalSet(prefs));
    if (!mounted.current) return;
    setSaving(false);
    if (got !== false) setMessage(got ? PERSONAL.savedWithBlock : PERSONAL.savedWithout);
  };

  const ready = saved !== null;
  const changed = ready && !samePrefs(draft, saved);
  return (
    <>
      {trouble && <Line bad>{trouble}</Line>}
      <label className="set-field">
        <span className="set-row-title">{PERSONAL.callMe}</span>
        <input
          type="text"
          className="field-text"
          maxLength={MAX_CALL_ME}
          placeholder={PERSONAL.callMePlaceholder}
          disabled={!ready}
          value={draft.callMe}
          onChange={(e) => edit({ callMe: e.target.value })}
        />
      </label>
      <div className="set-field">
        <span className="set-row-title">{PERSONAL.tone}</span>
        <Segmented label={PERSONAL.tone} options={TONES} value={draft.tone} onChange={(tone) => edit({ tone })} />
      </div>
      <div className="set-field">
        <span className="set-row-title">{PERSONAL.length}</span>
        <Segmented label={PERSONAL.length} options={LENGTHS} value={draft.length} onChange={(length) => edit({ length })} />
      </div>
      <div className="set-field" role="group" aria-label={PERSONAL.traits}>
        <span className="set-row-title">{PERSONAL.traits}</span>
        <span className="set-meta">{PERSONAL.traitsHint}</span>
        <Toggles options={TRAITS} on={draft.traits} onToggle={(t) => edit({ traits: toggled(draft.traits, t) })} />
      </div>
      <div className="set-field" role="group" aria-label={PERSONAL.avoid}>
        <span className="set-row-title">{PERSONAL.avoid}</span>
        <Toggles options={AVOIDS} on={draft.avoid} onToggle={(a) => edit({ avoid: toggled(draft.avoid, a) })} />
      </div>
      <label className="set-field">
        <span className="set-row-title">{PERSONAL.instructions}</span>
        <span className="set-meta">{PERSONAL.instructionsHint}</span>
        <textarea
          className="field-area"
          rows={6}
          maxLength={MAX_INSTRUCTIONS}
          placeholder={PERSONAL.instructionsPlaceholder}
          disabled={!ready}
          value={draft.instructions}
          onChange={(e) => edit({ instructions: e.target.value })}
        />
        <span className="set-meta" data-counter>
          {`${draft.instructions.length.toLocaleString()} / ${MAX_INSTRUCTIONS.toLocaleString()}`}
        </span>
      </label>
      <div className="set-actions">
        <SwapButton
          label={PERSONAL.save}
          busyLabel={PERSONAL.saving}
          busy={saving}
          disabled={!changed}
          className="go"
          onClick={() => void save(draft)}
        />
        <button
          type="button"
          className="ghost"
          disabled={saving || !ready || samePrefs(draft, DEFAULT_PREFS)}
          onClick={() => void save(DEFAULT_PREFS)}
        >
          {PERSONAL.reset}
        </button>
        {changed && !saving ? (
          <span className="set-meta">{PERSONAL.unsaved}</span>
        ) : (
          message && (
            <span className="set-meta" role="status">
              {message}
            </span>
          )
        )}
      </div>
      <section className="set-block" aria-label={PERSONAL.toldHead}>
        <h4 className="set-subhead">{PERSONAL.toldHead}</h4>
        {block ? <pre className="set-told">{block}</pre> : <p className="empty-line">{PERSONAL.nothingTold}</p>}
        <p className="set-text">{localOnly ? PERSONAL.toldNoteLocal : PERSONAL.toldNote}</p>
      </section>
    </>
  );
}

function Toggles<T extends string>({ options, on, onToggle }: { options: ReadonlyArray<{ id: T; label: string }>; on: readonly T[]; onToggle: (id: T) => void }) {
  return (
    <div className="pills">
      {options.map((o) => (
        <button
          type="button"
          key={o.id}
          className={cls("pill")}
          aria-pressed={on.includes(o.id)}
          onClick={() => onToggle(o.id)}
        >
          {o.label}
        </button>
      ))}
    </div>
  );
}
