// Checks one call against the program's command table the way its
// dispatcher does, with the dispatcher's own sentences: an unknown name, a
// missing required key, an argument of the wrong type. Stricter than the
// program in one way: a key the table does not list is reported too, since
// the front end must send only the table's keys.
import { readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

export interface TableArg {
  key: string;
  type: string;
  nullable: boolean;
}

export interface TableCommand {
  name: string;
  mode: "sync" | "async";
  injected: string[];
  args: TableArg[];
}

export interface CommandTable {
  commands: TableCommand[];
}

/** The committed copy, used when the program's own dump is not at hand. */
export const COMMITTED_TABLE = resolve(dirname(fileURLToPath(import.meta.url)), "../command-table.json");

/** The table the checks use: the dump named by OVEL_COMMAND_TABLE, else the committed copy. */
export function loadTable(path = process.env.OVEL_COMMAND_TABLE || COMMITTED_TABLE): Map<string, TableCommand> {
  const table = JSON.parse(readFileSync(path, "utf8")) as CommandTable;
  return new Map(table.commands.map((c) => [c.name, c]));
}

export const ENUMS: Record<string, readonly string[]> = {
  Route: ["local", "claude", "ovel", "openai"],
  LedgerView: ["mine", "theirs", "all", "decided"],
  Provider: ["claude", "openai"],
  Flavour: ["cli", "api"],
  Action: ["chat", "agents", "brief", "quests", "mail"],
};

export const notFound = (name: string) => `Command ${name} not found`;
export const missingKey = (name: string, key: string) => `command ${name} missing required key ${key}`;
export const invalidArgs = (name: string, key: string, why: string) =>
  `invalid args \`${key}\` for command \`${name}\`: ${why}`;

function describe(value: unknown): string {
  if (value === null) return "null";
  if (Array.isArray(value)) return "a list";
  if (typeof value === "string") return `text ${JSON.stringify(value)}`;
  if (typeof value === "number") return `number ${value}`;
  if (typeof value === "boolean") return `boolean ${value}`;
  return typeof value;
}

/** Why a value does not fit a table type, or null when it fits. */
function misfit(type: string, value: unknown): string | null {
  const wrong = (expected: string) => `invalid type: ${describe(value)}, expected ${expected}`;
  switch (type) {
    case "text":
      return typeof value === "string" ? null : wrong("text");
    case "number":
      return typeof value === "number" && Number.isInteger(value) ? null : wrong("a whole number");
    case "true/false":
      return typeof value === "boolean" ? null : wrong("true or false");
    case "list":
      return Array.isArray(value) ? null : wrong("a list");
    case "channel": {
      const ok =
        typeof value === "object" &&
        value !== null &&
        !Array.isArray(value) &&
        Number.isInteger((value as { channel?: unknown }).channel);
      return ok ? null : wrong("a channel");
    }
  }
  const choices = ENUMS[type];
  if (choices) {
    if (typeof value !== "string") return wrong(`one of ${choices.join(", ")}`);
    return choices.includes(value) ? null : `unknown variant \`${value}\`, expected one of ${choices.join(", ")}`;
  }
  const isObject = typeof value === "object" && value !== null && !Array.isArray(value);
  return isObject ? null : wrong(`a ${type} object`);
}

export type Verdict =
  | { ok: true }
  | { ok: false; error: string; /** a fault of the front end, not only a refusal */ violation: string };

/** Checks a program command (not a shell operation) against the table. */
export function checkCall(table: Map<string, TableCommand>, name: string, args: unknown): Verdict {
  const command = table.get(name);
  if (!command) return { ok: false, error: notFound(name), violation: `sent the unknown command ${name}` };
  const given = (typeof args === "object" && args !== null ? args : {}) as Record<string, unknown>;
  for (const arg of command.args) {
    const value = given[arg.key];
    if (value === undefined) {
      if (arg.nullable) continue;
      return { ok: false, error: missingKey(name, arg.key), violation: `${name} without its key ${arg.key}` };
    }
    if (value === null) {
      if (arg.nullable) continue;
      const why = `invalid type: null, expected ${arg.type}`;
      return { ok: false, error: invalidArgs(name, arg.key, why), violation: `${name} with ${arg.key} null` };
    }
    const why = misfit(arg.type, value);
    if (why) return { ok: false, error: invalidArgs(name, arg.key, why), violation: `${name}.${arg.key}: ${why}` };
  }
  const known = new Set(command.args.map((a) => a.key));
  for (const key of Object.keys(given)) {
    if (!known.has(key)) {
      return {
        ok: false,
        error: invalidArgs(name, key, `unknown field \`${key}\``),
        violation: `${name} with the key ${key}, which the table does not list`,
      };
    }
  }
  return { ok: true };
}
