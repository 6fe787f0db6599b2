// What Ovel reads, keeps and sends: the statement the sign-in page opens.
import { Modal } from "../components/Modal";
import { PRIVACY } from "./texts";

export function PrivacyDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  return (
    <Modal
      open={open}
      onClose={onClose}
      title={PRIVACY.title}
      size="md"
      className="privacy"
      footer={
        <button type="button" className="do" onClick={onClose}>
          {PRIVACY.close}
        </button>
      }
    >
      {PRIVACY.sections.map((s) => (
        <section key={s.heading} className="privacy-section">
          <h3>{s.heading}</h3>
          {s.text && <p>{s.text}</p>}
          {s.items && (
            <ul>
              {s.items.map((item) => (
                <li key={item.lead}>
                  <strong>{item.lead}</strong>
                  {item.rest}
                </li>
              ))}
            </ul>
          )}
        </section>
      ))}
      <p className="privacy-closing">{PRIVACY.closing}</p>
    </Modal>
  );
}
