// The sentence the founder reads for one recorded fact (its event and
// name), and the reasons a claim was dropped while reading for what is owed.

const SYNCED: Readonly<Record<string, string>> = {
  listed: "read the message list",
  classified: "sorted new mail into work and noise",
  bodies: "fetched message text",
  rescued: "saved message text before the server purged it",
  full: "read the whole mailbox",
};

export const DROP_REASONS: Readonly<Record<string, string>> = {
  verbatim: "it quoted a sentence nobody wrote",
  supports: "its quote did not support the claim",
  anchor: "it came from automated mail",
  attendance: "it was only about attending something",
  standalone: "it was a name and a verb, and said nothing",
  date: "it invented a deadline",
  confidence: "the model did not believe it",
  shape: "the answer arrived malformed",
};

const has = (table: Readonly<Record<string, string>>, key: string | null | undefined): key is string =>
  !!key && Object.prototype.hasOwnProperty.call(table, key);

export function factSentence(event: string, name?: string | null): string {
  const named = name ?? "";
  switch (event) {
    case "launched":
      return "opened Ovel";
    case "synced":
      return has(SYNCED, name) ? SYNCED[name] : "checked for new mail";
    case "reindexed":
      return "regrouped conversations";
    case "summarised":
      return "summarised conversations";
    case "triaged":
      return has(DROP_REASONS, name) ? `dropped a claim — ${DROP_REASONS[name]}` : "read conversations for what is owed";
    case "aged":
      return "retired obligations on quiet conversations";
    case "model_called":
      return `asked ${name === "route_default" ? "the default model" : name || "a model"}`;
    case "model_failed":
      if (name === "unreadable") return "a model answered in a shape Ovel could not read";
      if (name === "truncated") return "a prompt was cut short before the model saw it";
      return `a model call failed — ${name || "unknown"}`;
    case "command_failed":
      return `something failed — ${name || "unknown"}`;
    case "viewed":
      return `opened ${name || "a page"}`;
    case "ruled":
      return `you marked something ${named}`.trim();
    case "promoted":
      return "you turned an obligation into a task";
    case "update":
      return `update — ${named}`.trim();
    case "contended":
      return "waited for the local index";
    default:
      return name ? `${event} · ${name}` : event;
  }
}
