import { describe, expect, it } from "vitest";
import { asciiOnly } from "../../tools/ascii-scripts";

// Each snippet is a script whose value must not change when its characters
// outside ASCII are escaped.
const SNIPPETS: [string, string][] = [
  ["string", 'return "a — b ‹›";'],
  ["Latin-1 and an astral character", "return 'café 😀'.length + 'café 😀';"],
  ["template", "const x = 1; return `x → ${x} ✓`;"],
  ["regular expression", "return /^[←→]+$/.test('←→') && !/^[←→]+$/.test('a');"],
  ["unicode regular expression", "return /^[😀]$/u.test('😀') && !/^[😀]$/.test('😀');"],
  ["character escaped already", "return '\\—' + /\\—/.test('—');"],
  ["escaped backslash before it", "return '\\\\—';"],
  ["identifier", "const é = 2; return é * 3;"],
  ["comment", "/* … */ return 1;"],
];

describe("escaping the built scripts to ASCII", () => {
  it.each(SNIPPETS)("keeps the value of a %s", (_, code) => {
    const escaped = asciiOnly(code);
    expect(escaped).toMatch(/^[\x00-\x7f]*$/);
    expect(new Function(escaped)()).toEqual(new Function(code)());
  });
});
