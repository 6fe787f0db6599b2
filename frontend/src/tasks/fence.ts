// The fence around untrusted text (mail) inside a prompt: a random tag on
// the opening and closing lines, and nothing inside that could close it.

/** Six lower-case hexadecimal digits from 24 random bits. */
export function fenceTag(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(3));
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

const bare = (s: string) => s.replace(/[\s<>]/g, "");

/**
 * "<<<OUTSIDE {tag} source={source} name=value…>>>", the text with "<<<" and
 * ">>>" turned into "‹‹‹" and "›››" and its end trimmed, and "<<<END {tag}>>>".
 */
export function fence(
  source: string,
  attributes: ReadonlyArray<readonly [string, string]>,
  text: string,
  tag: string = fenceTag(),
): string {
  const attrs = attributes.map(([name, value]) => ` ${bare(name)}=${bare(value)}`).join("");
  const body = text.replaceAll("<<<", "‹‹‹").replaceAll(">>>", "›››").trimEnd();
  return [`<<<OUTSIDE ${tag} source=${source}${attrs}>>>`, body, `<<<END ${tag}>>>`].join("\n");
}
