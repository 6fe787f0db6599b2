// Your addresses: the ones from the sign-in, the mailboxes on this
// computer, and the ones the founder adds as also theirs.
import { useCallback, useEffect, useState } from "react";
import { normaliseError } from "../../ipc/client";
import { ownerAddresses, ownerAliasAdd, ownerAliasRemove, type OwnerAddresses } from "../../ipc/devices";
import { Line, useMounted } from "./kit";
import { normaliseAddress, readOwnerAddresses } from "./rules";
import { ADDRESSES } from "./texts";

export function AddressesSection({ live }: { live: boolean }) {
  const [lists, setLists] = useState<OwnerAddresses | null>(null);
  const [trouble, setTrouble] = useState<string | null>(null);
  const [text, setText] = useState("");
  const [busy, setBusy] = useState(false);
  const mounted = useMounted();

  /** Takes an answer as the three lists; false (with the trouble shown) for any other shape or a failure. */
  const take = useCallback(
    async (call: Promise<unknown>): Promise<boolean> => {
      try {
        const got = readOwnerAddresses(await call);
        if (!mounted.current) return false;
        if (!got) {
          setTrouble(ADDRESSES.wrongShape);
          return false;
        }
        setLists(got);
        setTrouble(null);
        return true;
      } catch (e) {
        if (mounted.current) setTrouble(normaliseError(e).message);
        return false;
      }
    },
    [mounted],
  );

  useEffect(() => {
    if (live) void take(ownerAddresses());
  }, [live, take]);

  const change = async (call: () => Promise<unknown>) => {
    setBusy(true);
    try {
      return await take(call());
    } finally {
      if (mounted.current) setBusy(false);
    }
  };

  const add = async () => {
    if (busy || text.trim() === "") return;
    const address = normaliseAddress(text);
    if (!address) {
      setTrouble(ADDRESSES.notAnAddress);
      return;
    }
    if (await change(() => ownerAliasAdd(address))) setText("");
  };

  const signed = lists?.signedIn ?? [];
  const signedLow = new Set(signed.map((a) => a.toLowerCase()));
  const connected = (lists?.connected ?? []).filter((a) => !signedLow.has(a.toLowerCase()));
  const aliases = lists?.aliases ?? [];

  return (
    <>
      <p className="set-text">{ADDRESSES.note}</p>
      {trouble && <Line bad>{trouble}</Line>}
      {signed.length > 0 && <Group heading={ADDRESSES.signedIn} items={signed} />}
      {connected.length > 0 && <Group heading={ADDRESSES.connected} items={connected} />}
      <section className="set-block" aria-label={ADDRESSES.aliases}>
        <h4 className="set-subhead">{ADDRESSES.aliases}</h4>
        {aliases.length === 0 ? (
          <p className="empty-line">{ADDRESSES.none}</p>
        ) : (
          <ul className="set-addresses">
            {aliases.map((a) => (
              <li key={a}>
                <span>{a}</span>
                <button
                  type="button"
                  className="ghost"
                  aria-label={ADDRESSES.removeNamed(a)}
                  disabled={busy}
                  onClick={() => void change(() => ownerAliasRemove(a))}
                >
                  {ADDRESSES.remove}
                </button>
              </li>
            ))}
          </ul>
        )}
        <form
          className="set-add"
          noValidate
          onSubmit={(e) => {
            e.preventDefault();
            void add();
          }}
        >
          <input
            type="text"
            inputMode="email"
            autoComplete="email"
            spellCheck={false}
            className="field-text"
            placeholder={ADDRESSES.placeholder}
            aria-label={ADDRESSES.boxLabel}
            value={text}
            onChange={(e) => setText(e.target.value)}
          />
          <button type="submit" className="go" disabled={busy || text.trim() === ""}>
            {ADDRESSES.add}
          </button>
        </form>
      </section>
    </>
  );
}

function Group({ heading, items }: { heading: string; items: string[] }) {
  return (
    <section className="set-block" aria-label={heading}>
      <h4 className="set-subhead">{heading}</h4>
      <ul className="set-addresses">
        {items.map((a) => (
          <li key={a}>{a}</li>
        ))}
      </ul>
    </section>
  );
}
