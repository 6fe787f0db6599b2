// Runs the program's command-table dump, keeps its output for the page and
// unit tests, and checks that the committed copy (used where the program is
// not built) says the same: every command, the policy and the sentences.
//   node table-check.mjs <ovel-command-table> <dump.json> <committed.json>
import { execFileSync } from "node:child_process";
import { isDeepStrictEqual } from "node:util";
import { readFileSync, writeFileSync } from "node:fs";

const [tool, dumpPath, committedPath] = process.argv.slice(2);
const text = execFileSync(tool, { encoding: "utf8" });
writeFileSync(dumpPath, text);
const dump = JSON.parse(text);
const committed = JSON.parse(readFileSync(committedPath, "utf8"));

const byName = (t) => new Map(t.commands.map((c) => [c.name, c]));
const a = byName(dump);
const b = byName(committed);
const differ = [];
for (const name of new Set([...a.keys(), ...b.keys()])) {
  if (!isDeepStrictEqual(a.get(name), b.get(name))) differ.push(name);
}
for (const part of ["policy", "sentences"]) {
  if (!isDeepStrictEqual(dump[part], committed[part])) differ.push(`the ${part}`);
}
if (differ.length) {
  console.error(`The committed command table differs from the program's for: ${differ.join(", ")}`);
  console.error(`Refresh it: ${tool} > ${committedPath}`);
  process.exit(1);
}
console.log(`${a.size} commands; the committed table agrees with the program's.`);
