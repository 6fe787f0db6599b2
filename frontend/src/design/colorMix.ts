// Resolves color-mix() for webviews that cannot. The style sheets write most
// colours as sRGB mixes over the design tokens; where the webview lacks the
// function, this computes each mix from the tokens' current values and
// inserts a plain rule right after the original, so it wins by order. The
// tokens change with the ground, weather and mood, so every such change
// recomputes the inserted rules, which are replaced and never accumulated.
//
// What cannot be resolved (a mix over currentColor, an unknown variable) is
// left as written; the style sheet gives those a plain colour just before.

export type Rgba = [number, number, number, number];
type Lookup = (name: string) => string;

const MAX_DEPTH = 8;
const LOG_PREFIX = "color-mix fallback:";

/** Splits at top-level occurrences of the separator, outside quotes and parentheses. */
function splitTop(text: string, separator: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let quote = "";
  let start = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quote) {
      if (c === "\\") i++;
      else if (c === quote) quote = "";
    } else if (c === '"' || c === "'") quote = c;
    else if (c === "(") depth++;
    else if (c === ")") depth = Math.max(0, depth - 1);
    else if (c === separator && depth === 0) {
      parts.push(text.slice(start, i));
      start = i + 1;
    }
  }
  parts.push(text.slice(start));
  return parts;
}

/** Index of the parenthesis closing the one just before `from`, or -1. */
function closing(text: string, from: number): number {
  let depth = 1;
  let quote = "";
  for (let i = from; i < text.length; i++) {
    const c = text[i];
    if (quote) {
      if (c === "\\") i++;
      else if (c === quote) quote = "";
    } else if (c === '"' || c === "'") quote = c;
    else if (c === "(") depth++;
    else if (c === ")" && --depth === 0) return i;
  }
  return -1;
}

function hexColour(hex: string): Rgba | null {
  if (!/^[0-9a-f]+$/.test(hex)) return null;
  let digits = hex;
  if (hex.length === 3 || hex.length === 4) digits = [...hex].map((d) => d + d).join("");
  else if (hex.length !== 6 && hex.length !== 8) return null;
  const n = (i: number) => parseInt(digits.slice(i, i + 2), 16);
  return [n(0), n(2), n(4), digits.length === 8 ? n(6) / 255 : 1];
}

function rgbFunction(inner: string): Rgba | null {
  const parts = inner.split(/[\s,/]+/).filter(Boolean);
  if (parts.length < 3) return null;
  const channel = (p: string) => (p.endsWith("%") ? (parseFloat(p) * 255) / 100 : parseFloat(p));
  const rgb = parts.slice(0, 3).map(channel);
  let alpha = 1;
  if (parts.length > 3) alpha = parts[3].endsWith("%") ? parseFloat(parts[3]) / 100 : parseFloat(parts[3]);
  const all = [...rgb, alpha];
  if (!all.every(Number.isFinite)) return null;
  return [rgb[0], rgb[1], rgb[2], alpha];
}

let canvasContext: CanvasRenderingContext2D | null | undefined;

/** Lets the webview normalise a colour we do not parse ourselves. */
function normaliseByCanvas(text: string): Rgba | null {
  if (canvasContext === undefined) {
    try {
      canvasContext = document.createElement("canvas").getContext("2d");
    } catch {
      canvasContext = null;
    }
  }
  const ctx = canvasContext;
  if (!ctx) return null;
  // An invalid colour leaves the previous style in place, so setting it
  // after black and after white gives two different answers.
  ctx.fillStyle = "#000";
  ctx.fillStyle = text;
  const onBlack = String(ctx.fillStyle);
  ctx.fillStyle = "#fff";
  ctx.fillStyle = text;
  const onWhite = String(ctx.fillStyle);
  if (onBlack !== onWhite) return null;
  const normal = onBlack.toLowerCase();
  if (normal.startsWith("#")) return hexColour(normal.slice(1));
  const m = /^rgba?\((.*)\)$/.exec(normal);
  return m ? rgbFunction(m[1]) : null;
}

/** One colour, or null when it cannot be known here. */
export function parseColour(input: string): Rgba | null {
  const text = input.trim().toLowerCase();
  if (text === "currentcolor" || text === "") return null;
  if (text === "transparent") return [0, 0, 0, 0];
  if (text === "white") return [255, 255, 255, 1];
  if (text === "black") return [0, 0, 0, 1];
  if (text.startsWith("#")) return hexColour(text.slice(1));
  const m = /^rgba?\((.*)\)$/.exec(text);
  if (m) return rgbFunction(m[1]);
  return normaliseByCanvas(text);
}

function weighted(arg: string): { colour: string; pct: number | null } | null {
  const text = arg.trim();
  const lead = /^(-?\d*\.?\d+(?:e[+-]?\d+)?)%\s+(.+)$/i.exec(text);
  const tail = /^(.+?)\s+(-?\d*\.?\d+(?:e[+-]?\d+)?)%$/i.exec(text);
  const found = lead ? { pct: lead[1], colour: lead[2] } : tail ? { pct: tail[2], colour: tail[1] } : null;
  if (!found) return { colour: text, pct: null };
  const pct = parseFloat(found.pct);
  if (!Number.isFinite(pct) || pct < 0 || pct > 100) return null;
  return { colour: found.colour, pct };
}

const round3 = (v: number) => Math.round(v * 1000) / 1000;
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** The colour of one color-mix() from its argument text, as rgba(), or null. */
export function mix(argumentText: string): string | null {
  const args = splitTop(argumentText, ",");
  if (args.length !== 3 || !/^in\s+srgb$/i.test(args[0].trim())) return null;
  const a = weighted(args[1]);
  const b = weighted(args[2]);
  if (!a || !b) return null;
  let p = a.pct;
  let q = b.pct;
  if (p === null && q === null) p = q = 50;
  else if (p === null) p = 100 - (q as number);
  else if (q === null) q = 100 - p;
  const sum = (p as number) + (q as number);
  if (sum <= 0) return null;
  const c1 = parseColour(a.colour);
  const c2 = parseColour(b.colour);
  if (!c1 || !c2) return null;
  const w1 = (p as number) / sum;
  const w2 = (q as number) / sum;
  const factor = sum < 100 ? sum / 100 : 1;
  const alpha = c1[3] * w1 + c2[3] * w2;
  const channel = (i: number) =>
    alpha === 0 ? 0 : Math.round(clamp((c1[i] * c1[3] * w1 + c2[i] * c2[3] * w2) / alpha, 0, 255));
  const finalAlpha = round3(clamp(alpha * factor, 0, 1));
  return `rgba(${channel(0)}, ${channel(1)}, ${channel(2)}, ${finalAlpha})`;
}

function substituteVars(text: string, lookup: Lookup): string | null {
  let out = "";
  let rest = text;
  for (;;) {
    const at = rest.indexOf("var(");
    if (at < 0) return out + rest;
    const end = closing(rest, at + 4);
    if (end < 0) return null;
    const [name, ...fallback] = splitTop(rest.slice(at + 4, end), ",");
    const value = lookup(name.trim()) || fallback.join(",").trim();
    if (!value) return null;
    out += rest.slice(0, at) + value;
    rest = rest.slice(end + 1);
  }
}

function replaceMixes(text: string): string | null {
  let out = "";
  let rest = text;
  for (;;) {
    const at = rest.indexOf("color-mix(");
    if (at < 0) return out + rest;
    const end = closing(rest, at + 10);
    if (end < 0) return null;
    const inner = replaceMixes(rest.slice(at + 10, end));
    const colour = inner === null ? null : mix(inner);
    if (colour === null) return null;
    out += rest.slice(0, at) + colour;
    rest = rest.slice(end + 1);
  }
}

/**
 * Resolves a declaration value: variables first (their values may hold
 * further variables, at most eight levels in all), then every mix from left
 * to right. Null when any part cannot be resolved.
 */
export function resolveValue(value: string, lookup: Lookup, depth = 0): string | null {
  if (depth > MAX_DEPTH) return null;
  if (value.includes("var(")) {
    const substituted = substituteVars(value, lookup);
    return substituted === null ? null : resolveValue(substituted, lookup, depth + 1);
  }
  return replaceMixes(value);
}

/**
 * The replacement rule for a style rule, or null when none of its mixes
 * resolves. Only the resolved declarations are written; the others keep
 * their effect from the original rule.
 */
export function replacementRule(selector: string, cssText: string, lookup: Lookup): string | null {
  const written: string[] = [];
  for (const part of splitTop(cssText, ";")) {
    const colon = part.indexOf(":");
    if (colon < 0) continue;
    const property = part.slice(0, colon).trim();
    let value = part.slice(colon + 1).trim();
    if (!property || !value.includes("color-mix(")) continue;
    const important = /!\s*important\s*$/i.exec(value);
    if (important) value = value.slice(0, important.index).trim();
    const resolved = resolveValue(value, lookup);
    if (resolved !== null) written.push(`${property}: ${resolved}${important ? " !important" : ""}`);
  }
  return written.length ? `${selector} { ${written.join("; ")} }` : null;
}

interface Inserted {
  parent: CSSStyleSheet | CSSGroupingRule;
  rule: CSSRule;
}

type RuleParent = CSSStyleSheet | CSSGroupingRule;

export interface FallbackOptions {
  /** Resolve even where the webview supports color-mix() itself. */
  force?: boolean;
}

/** Starts the fallback; returns the stop that undoes everything it did. */
export function startColorMixFallback(options: FallbackOptions = {}): () => void {
  if (typeof CSS === "undefined" || typeof CSS.supports !== "function") return () => {};
  if (CSS.supports("color", "color-mix(in srgb, red, blue)") && !options.force) return () => {};

  const root = document.documentElement;
  let inserted: Inserted[] = [];
  let ours = new Set<CSSRule>();
  let frame = 0;
  let stopped = false;

  const removeInserted = () => {
    for (const { parent, rule } of inserted) {
      const index = Array.prototype.indexOf.call(parent.cssRules, rule);
      if (index >= 0) {
        try {
          parent.deleteRule(index);
        } catch {
          // Already gone with its sheet.
        }
      }
    }
    inserted = [];
    ours = new Set();
  };

  const pass = () => {
    try {
      removeInserted();
      const style = getComputedStyle(root);
      const cache = new Map<string, string>();
      const lookup: Lookup = (name) => {
        let v = cache.get(name);
        if (v === undefined) {
          v = style.getPropertyValue(name).trim();
          cache.set(name, v);
        }
        return v;
      };
      const walk = (parent: RuleParent) => {
        const rules = parent.cssRules;
        for (let i = rules.length - 1; i >= 0; i--) {
          const rule = rules[i];
          if (ours.has(rule)) continue;
          if (rule instanceof CSSStyleRule) {
            const text = rule.style.cssText;
            if (text.includes("color-mix(")) {
              const replacement = replacementRule(rule.selectorText, text, lookup);
              if (replacement) {
                try {
                  parent.insertRule(replacement, i + 1);
                  const added = parent.cssRules[i + 1];
                  ours.add(added);
                  inserted.push({ parent, rule: added });
                } catch {
                  // The webview refused the rule; the original stays.
                }
              }
            }
          } else if ("cssRules" in rule && "insertRule" in rule) {
            walk(rule as CSSGroupingRule);
          }
        }
      };
      for (const sheet of Array.from(document.styleSheets)) {
        let readable = true;
        try {
          void sheet.cssRules;
        } catch {
          readable = false;
        }
        if (readable) walk(sheet);
      }
    } catch (e) {
      console.error(LOG_PREFIX, e);
    }
  };

  const schedule = () => {
    if (stopped || frame) return;
    frame = requestAnimationFrame(() => {
      frame = 0;
      if (!stopped) pass();
    });
  };

  const onLinkLoad = () => schedule();
  const watched = new Set<HTMLLinkElement>();
  const rootObserver = new MutationObserver(schedule);
  rootObserver.observe(root, {
    attributes: true,
    attributeFilter: ["data-ground", "data-weather", "data-mood", "style", "class"],
  });
  const headObserver = new MutationObserver((records) => {
    for (const record of records) {
      record.addedNodes.forEach((node) => {
        if (node instanceof HTMLLinkElement && node.rel === "stylesheet") {
          node.addEventListener("load", onLinkLoad, { once: true });
          watched.add(node);
        }
      });
    }
    schedule();
  });
  if (document.head) headObserver.observe(document.head, { childList: true, subtree: true, characterData: true });

  pass();

  return () => {
    stopped = true;
    rootObserver.disconnect();
    headObserver.disconnect();
    for (const link of watched) link.removeEventListener("load", onLinkLoad);
    if (frame) cancelAnimationFrame(frame);
    frame = 0;
    removeInserted();
  };
}
