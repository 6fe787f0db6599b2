// Stands in for the Markdown parser's table combiner (see
// tools/syntax-once.ts): the same tables, combined once for each list of
// them. The parser only reads the combined tables, so one copy serves every
// text.
import { combineExtensions as combine, combineHtmlExtensions } from "micromark-util-combine-extensions";

type Extensions = Parameters<typeof combine>[0];
type Combined = ReturnType<typeof combine>;

/** Lists combined so far, by their first table: a few at most. */
const made = new WeakMap<object, { parts: Extensions; all: Combined }[]>();

export function combineExtensions(extensions: Extensions): Combined {
  const first = extensions[0];
  if (!first) return combine(extensions);
  let seen = made.get(first);
  if (!seen) made.set(first, (seen = []));
  for (const s of seen) if (s.parts.length === extensions.length && s.parts.every((p, i) => p === extensions[i])) return s.all;
  const all = combine(extensions);
  seen.push({ parts: [...extensions], all });
  return all;
}

export { combineHtmlExtensions };
