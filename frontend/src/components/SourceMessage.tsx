// The source-message dialog: one message that an answer cited, opened over
// the page. The message is fetched only while the dialog is open; its HTML
// goes through the one body reader.
import { bodyView, useBodies } from "../loaders/watchers";
import type { EmailDetail } from "../ipc/commands";
import { dateAndTime, person } from "../lib/format";
import { MessageBody } from "./MessageBody";
import { Modal } from "./Modal";
import { SOURCE } from "./mailTexts";

export interface SourceMessageProps {
  messageId: string;
  label: string;
  open: boolean;
  onClose: () => void;
}

interface Sender {
  name?: string | null;
  email?: string | null;
}

/** The sender of a fetched message, when its answer names one. */
export function senderOf(body: EmailDetail | null | undefined): Sender | null {
  const from = body?.from;
  return typeof from === "object" && from !== null ? (from as Sender) : null;
}

export function SourceMessage({ messageId, label, open, onClose }: SourceMessageProps) {
  const ids = open ? [messageId] : [];
  const { bodies, failed } = useBodies(ids, open);
  const body = bodies[messageId];
  const view = bodyView(body, failed[messageId]);
  const from = senderOf(body);
  const received = typeof body?.received_at === "string" ? body.received_at : null;
  const description = body ? `${person(from?.name, from?.email)} · ${dateAndTime(received)}` : undefined;
  const html = typeof body?.body_html === "string" ? body.body_html : "";

  let content;
  if (view.kind === "text") {
    content = html.trim() ? (
      <MessageBody html={html} sender={from?.email} />
    ) : (
      <p className="paper-text selectable">{view.text}</p>
    );
  } else if (view.kind === "purged") {
    content = <p className="source-note">{SOURCE.purged}</p>;
  } else if (view.kind === "loading") {
    content = <p className="source-note">{SOURCE.fetching}</p>;
  } else if (view.kind === "error") {
    content = <p className="source-note is-bad">{view.error}</p>;
  } else {
    // An encrypted letter was fetched whole; its text is sealed to the recipient's key.
    content = <p className="source-note">{view.state === "encrypted" ? SOURCE.encrypted : SOURCE.absent}</p>;
  }

  return (
    <Modal open={open} onClose={onClose} title={label} description={description} size="lg" className="source-message">
      <div className="source-body">{content}</div>
    </Modal>
  );
}
