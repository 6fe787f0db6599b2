// The WhatsApp section: what Ovel reads and promises, the switch, reading
// now and forgetting what was read. Its last read and forget results live
// as long as the section is shown; every failure here shows nothing and
// only clears the button that was working.
import { useState } from "react";
import { SwapButton } from "../components/BusyButton";
import { whatsappForget, whatsappSync, type IntegrationStatus, type WhatsAppPass } from "../ipc/integrations";
import { cls } from "../lib/classes";
import { forgetLine, readLine } from "./rules";
import { WHATSAPP } from "./texts";

export interface WhatsAppPanelProps {
  status: IntegrationStatus;
  /** A change of the switch is under way. */
  switching: boolean;
  onSwitch: (enabled: boolean) => void;
}

export function WhatsAppPanel({ status, switching, onSwitch }: WhatsAppPanelProps) {
  const [reading, setReading] = useState(false);
  const [forgetting, setForgetting] = useState(false);
  const [read, setRead] = useState<WhatsAppPass | null>(null);
  const [forgot, setForgot] = useState<number | null>(null);
  const on = status.enabled;

  const readNow = async () => {
    setReading(true);
    try {
      setRead(await whatsappSync());
    } catch {
      // Nothing to show: the panel stays as it was.
    } finally {
      setReading(false);
    }
  };

  const forget = async () => {
    setForgetting(true);
    try {
      const erased = await whatsappForget();
      setForgot(typeof erased === "number" ? erased : 0);
      setRead(null);
    } catch {
      // As for a read.
    } finally {
      setForgetting(false);
    }
  };

  return (
    <section className="integ-panel" aria-labelledby="integ-whatsapp">
      <header className="integ-head">
        <h3 id="integ-whatsapp" className="integ-title">
          {WHATSAPP.heading}
        </h3>
        <p className={cls("integ-state", on && "is-on")}>{on ? WHATSAPP.on : WHATSAPP.off}</p>
      </header>
      <p className="integ-text">{WHATSAPP.reads}</p>
      <ul className="integ-claims">
        {WHATSAPP.claims.map((c) => (
          <li key={c.lead}>
            <strong>{c.lead}</strong>
            {c.rest}
          </li>
        ))}
      </ul>
      <p className="integ-text">{WHATSAPP.otherPeople}</p>
      {!status.available && (
        <p className="field-hint is-warn" role="note">
          {WHATSAPP.missing}
        </p>
      )}
      <div className="integ-actions">
        <button
          type="button"
          className={on ? "do" : "go"}
          disabled={switching || (!on && !status.available)}
          onClick={() => onSwitch(!on)}
        >
          {on ? WHATSAPP.turnOff : WHATSAPP.turnOn}
        </button>
        {on && (
          <SwapButton className="do" label={WHATSAPP.read} busyLabel={WHATSAPP.reading} busy={reading} onClick={readNow} />
        )}
        <SwapButton
          className="do"
          label={WHATSAPP.forget}
          busyLabel={WHATSAPP.forgetting}
          busy={forgetting}
          onClick={forget}
        />
      </div>
      {forgot !== null && <p className="integ-result">{forgetLine(forgot)}</p>}
      {read && <p className="integ-result">{readLine(read)}</p>}
      <p className="integ-fine">{on ? WHATSAPP.finePrintOn : WHATSAPP.finePrintOff}</p>
    </section>
  );
}
