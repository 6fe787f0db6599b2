import { describe, expect, it } from "vitest";
import { mix, parseColour, replacementRule, resolveValue } from "../../src/design/colorMix";

// The test DOM has no drawing context, so colour names get a stand-in with
// the canvas's own manners: a known colour comes back normalised, anything
// else leaves the previous style in place.
const NAMES: Record<string, string> = { red: "#ff0000", blue: "#0000ff", rebeccapurple: "#663399" };
HTMLCanvasElement.prototype.getContext = function () {
  let style = "#000000";
  return {
    get fillStyle() {
      return style;
    },
    set fillStyle(v: string) {
      const t = String(v).trim().toLowerCase();
      if (NAMES[t]) style = NAMES[t];
      else if (/^#[0-9a-f]{3}$/.test(t)) style = "#" + [...t.slice(1)].map((d) => d + d).join("");
    },
  } as unknown as CanvasRenderingContext2D;
} as unknown as typeof HTMLCanvasElement.prototype.getContext;

const tokens: Record<string, string> = {
  "--bg": "#100a1b",
  "--tx": "#221733",
  "--a": "#7240fe",
  "--ln": "color-mix(in srgb, #221733 11%, transparent)",
};
const lookup = (name: string) => tokens[name] ?? "";

describe("colour-mix fallback: mixes", () => {
  it.each([
    ["color-mix(in srgb, #ffffff 8%, var(--bg))", "rgba(35, 30, 45, 1)"],
    ["color-mix(in srgb, var(--tx) 11%, transparent)", "rgba(34, 23, 51, 0.11)"],
    ["color-mix(in srgb, red 30%, blue 20%)", "rgba(153, 0, 102, 0.5)"],
    ["color-mix(in srgb, red, blue)", "rgba(128, 0, 128, 1)"],
    ["color-mix(IN SRGB, 25% #000, white)", "rgba(191, 191, 191, 1)"],
    ["color-mix(in srgb, rgb(255 0 0 / 50%) 50%, rgba(0, 0, 255, 1))", "rgba(85, 0, 170, 0.75)"],
    ["color-mix(in srgb, #f00f, #0000ff80 0%)", "rgba(255, 0, 0, 1)"],
    // A token whose own value is a mix resolves through it.
    ["var(--ln)", "rgba(34, 23, 51, 0.11)"],
    ["0 0 0 1px color-mix(in srgb, var(--a) 50%, transparent), 0 2px 4px black", "0 0 0 1px rgba(114, 64, 254, 0.5), 0 2px 4px black"],
    ["color-mix(in srgb, var(--missing, #fff) 50%, black)", "rgba(128, 128, 128, 1)"],
    ["color-mix(in srgb, color-mix(in srgb, red, blue) 50%, white)", "rgba(192, 128, 192, 1)"],
  ])("%s", (value, out) => expect(resolveValue(value, lookup)).toBe(out));

  const nest = (levels: number) =>
    Array.from({ length: levels }, (_, i) => `var(--u${i}, `).join("") + "red" + ")".repeat(levels);

  it.each([
    ["a percentage over 100", "color-mix(in srgb, red 120%, blue)"],
    ["a negative percentage", "color-mix(in srgb, red -5%, blue)"],
    ["percentages that add up to nothing", "color-mix(in srgb, red 0%, blue 0%)"],
    ["a mix over the current colour", "color-mix(in srgb, currentColor 20%, transparent)"],
    ["an undefined variable without a fallback", "color-mix(in srgb, var(--nope) 20%, transparent)"],
    ["a chain of variables nine deep", `color-mix(in srgb, ${nest(9)} 50%, blue)`],
    ["one mix that resolves beside one that does not", "color-mix(in srgb, red, blue) color-mix(in srgb, currentColor, blue)"],
    ["another colour space", "color-mix(in oklch, red, blue)"],
    ["two arguments", "color-mix(in srgb, red)"],
    ["a missing parenthesis", "color-mix(in srgb, red, blue"],
  ])("leaves %s unresolved", (_, value) => expect(resolveValue(value, lookup)).toBeNull());

  it("resolves a chain eight deep", () => {
    expect(resolveValue(`color-mix(in srgb, ${nest(8)} 50%, blue)`, lookup)).toBe("rgba(128, 0, 128, 1)");
  });

  it("reads the colour forms it knows", () => {
    expect(parseColour(" #ABC ")).toEqual([170, 187, 204, 1]);
    expect(parseColour("rgba(10%, 20, 30, 40%)")).toEqual([25.5, 20, 30, 0.4]);
    expect(parseColour("rgb(1 2)")).toBeNull();
    expect(parseColour("rgb(1, 2, nope)")).toBeNull();
    expect(parseColour("#12345")).toBeNull();
    expect(parseColour("RebeccaPurple")).toEqual([102, 51, 153, 1]);
    expect(parseColour("no-such-colour")).toBeNull();
    expect(mix("in srgb, transparent, transparent")).toBe("rgba(0, 0, 0, 0)");
  });
});

describe("colour-mix fallback: replacement rules", () => {
  it("writes back only the resolved declarations, keeping !important", () => {
    const text =
      'content: "a;b:c"; color: red; background: color-mix(in srgb, var(--a) 10%, transparent) ! IMPORTANT; ' +
      "border-color: color-mix(in srgb, currentColor 20%, transparent); outline-color: color-mix(in srgb, var(--tx) 50%, white)";
    expect(replacementRule(".x:hover", text, lookup)).toBe(
      ".x:hover { background: rgba(114, 64, 254, 0.1) !important; outline-color: rgba(145, 139, 153, 1) }",
    );
  });

  it("gives no rule when nothing resolves", () => {
    expect(replacementRule(".y", "color: color-mix(in srgb, currentColor 8%, transparent); margin: 0", lookup)).toBeNull();
    expect(replacementRule(".z", "color: red", lookup)).toBeNull();
  });
});
