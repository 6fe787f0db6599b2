// Writes every character outside ASCII in the built scripts as a \u escape.
// A web engine holds a script's source for as long as the page lives, and
// holds it at two bytes a character when any character is outside one byte:
// a handful of dashes, quotes and arrows in the bundle would double what the
// whole bundle costs. The escape gives the same value in a string, a
// template, a regular expression and an identifier (only the raw text of a
// template or a pattern shows it); a character escaped already (a backslash
// before it) keeps that backslash and gets the rest of the escape.
// The change is made last, on the written code, so no minifier undoes it.
import type { Plugin } from "vite";

/** `code` with each UTF-16 unit above 0x7f written as \uXXXX. */
export function asciiOnly(code: string): string {
  return code.replace(/(\\*)([^\x00-\x7f])/g, (_, slashes: string, ch: string) => {
    const hex = ch.charCodeAt(0).toString(16).padStart(4, "0");
    return slashes.length % 2 === 1 ? `${slashes}u${hex}` : `${slashes}\\u${hex}`;
  });
}

export function asciiScripts(): Plugin {
  return {
    name: "ovel-ascii-scripts",
    apply: "build",
    enforce: "post",
    generateBundle(_options, bundle) {
      for (const file of Object.values(bundle)) if (file.type === "chunk") file.code = asciiOnly(file.code);
    },
  };
}
