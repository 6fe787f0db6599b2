// Checks one call against the program's command table the way its
// dispatcher does: the dump of ovel-command-table gives each argument's
// kind, the reason the dispatcher gives for a value of another kind, and the
// dispatcher's sentences, so a refusal here is word for word the program's.
// Arguments are judged as the program receives them, as the JSON text the
// page posted. Beyond the program: a key the table does not list is a
// violation of the front end (it must send only the table's keys), though
// the program, which ignores such keys, answers the call all the same.
import { readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

export type ArgKind = "text" | "count" | "integer" | "bool" | "list" | "object" | "enum" | "channel";

export interface TableArg {
  key: string;
  kind: ArgKind;
  type: string;
  nullable: boolean;
  /** The dispatcher's reason for a value of another kind. */
  why: string;
  of?: string;
  values?: string[];
}

export interface TableCommand {
  name: string;
  mode: "sync" | "async";
  injected: string[];
  args: TableArg[];
  owner: string;
}

/** The dispatcher's sentences; {command}, {key} and {why} mark the parts. */
export interface Sentences {
  notFound: string;
  missingKey: string;
  invalidArgs: string;
  notAllowed: string;
}

export interface CommandTable {
  /** Every page's policy before its script-src is added. */
  policy: string;
  sentences: Sentences;
  commands: TableCommand[];
}

/** The committed copy, used when the program's own dump is not at hand. */
export const COMMITTED_TABLE = resolve(dirname(fileURLToPath(import.meta.url)), "../command-table.json");

export interface Contract {
  table: CommandTable;
  commands: Map<string, TableCommand>;
}

/** The dump named by OVEL_COMMAND_TABLE, else the committed copy. */
export function loadContract(path = process.env.OVEL_COMMAND_TABLE || COMMITTED_TABLE): Contract {
  const table = JSON.parse(readFileSync(path, "utf8")) as CommandTable;
  return { table, commands: new Map(table.commands.map((c) => [c.name, c])) };
}

function fill(template: string, parts: Record<string, string>): string {
  return template.replace(/\{(command|key|why)\}/g, (_, name: string) => parts[name]);
}

const UINT64_MAX = 2n ** 64n - 1n;
const INT64_MIN = -(2n ** 63n);
const INT64_MAX = 2n ** 63n - 1n;

/** A whole number as the JSON text carries it, or null: the program reads "5.0" and "1e+21" as fractions. */
function whole(value: unknown): bigint | null {
  if (typeof value !== "number") return null;
  const text = JSON.stringify(value);
  return /^-?[0-9]+$/.test(text) ? BigInt(text) : null;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

const isCount = (value: unknown) => {
  const n = whole(value);
  return n !== null && n >= 0n && n <= UINT64_MAX;
};

/** Whether a value is of the argument's kind, by the dispatcher's rules. */
function fits(arg: TableArg, value: unknown): boolean {
  switch (arg.kind) {
    case "text":
      return typeof value === "string";
    case "count":
      return isCount(value);
    case "integer": {
      const n = whole(value);
      return n !== null && n >= INT64_MIN && n <= INT64_MAX;
    }
    case "bool":
      return typeof value === "boolean";
    case "list":
      return Array.isArray(value);
    case "object":
      return isObject(value);
    case "enum":
      return typeof value === "string" && (arg.values ?? []).includes(value);
    case "channel":
      return isObject(value) && Object.keys(value).length === 1 && isCount(value.channel);
  }
}

export type Verdict =
  | { ok: true; /** a fault of the front end the program lets through */ violation?: string }
  | { ok: false; error: string; /** a fault of the front end, not only a refusal */ violation: string };

/** Checks a program command (not a shell operation) against the table. */
export function checkCall(contract: Contract, name: string, args: unknown): Verdict {
  const { sentences } = contract.table;
  const command = contract.commands.get(name);
  if (!command) {
    return { ok: false, error: fill(sentences.notFound, { command: name }), violation: `sent the unknown command ${name}` };
  }
  const given = (isObject(args) ? args : {}) as Record<string, unknown>;
  for (const arg of command.args) {
    const value = given[arg.key];
    if (value === undefined || (value === null && arg.nullable)) {
      if (arg.nullable) continue;
      const error = fill(sentences.missingKey, { command: name, key: arg.key });
      return { ok: false, error, violation: `${name} without its key ${arg.key}` };
    }
    if (!fits(arg, value)) {
      const error = fill(sentences.invalidArgs, { command: name, key: arg.key, why: arg.why });
      return { ok: false, error, violation: `${name}.${arg.key} = ${JSON.stringify(value)}: ${arg.why}` };
    }
  }
  const known = new Set(command.args.map((a) => a.key));
  const unknown = Object.keys(given).filter((k) => !known.has(k));
  if (unknown.length) return { ok: true, violation: `${name} with ${unknown.join(", ")}, which the table does not list` };
  return { ok: true };
}
