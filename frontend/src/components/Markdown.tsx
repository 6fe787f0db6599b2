// Agent output as GitHub-flavoured Markdown (tables, strikethrough, task
// lists, literal autolinks, footnotes). Raw HTML is never interpreted:
// answers carry mail text, so a tag in an answer shows as text and loads
// nothing. Links are not followed from here: a link reads as its text and,
// when it differs, its target in brackets. Tables scroll inside their own box.
import type { Element, Root } from "hast";
import { toJsxRuntime } from "hast-util-to-jsx-runtime";
import { urlAttributes } from "html-url-attributes";
import { memo, useRef, type ReactNode } from "react";
import { Fragment, jsx, jsxs } from "react/jsx-runtime";
import { defaultUrlTransform, type Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import remarkParse from "remark-parse";
import remarkRehype from "remark-rehype";
import { unified } from "unified";
import { visit } from "unist-util-visit";
import { isBlank, linkText } from "../views/chat/turns";
import "./markdown.css";

function plain(node: ReactNode): string {
  if (node == null || typeof node === "boolean") return "";
  if (typeof node === "string" || typeof node === "number") return String(node);
  if (Array.isArray(node)) return node.map(plain).join("");
  const props = (node as { props?: { children?: ReactNode } }).props;
  return props ? plain(props.children) : "";
}

const COMPONENTS: Components = {
  a: ({ href, children }) => {
    const text = plain(children);
    const shown = linkText(text, href);
    return <span className="md-link">{shown === text ? children : <>{children}{shown.slice(text.length)}</>}</span>;
  },
  table: ({ children }) => (
    <div className="md-tablewrap">
      <table>{children}</table>
    </div>
  ),
  img: ({ alt }) => <span className="md-img">{alt ?? ""}</span>,
};

interface MdNode {
  type: string;
  value?: string;
  children?: MdNode[];
}

// Raw HTML in the source becomes literal text instead of being dropped or run.
function htmlAsText() {
  const walk = (n: MdNode) => {
    if (n.type === "html") n.type = "text";
    n.children?.forEach(walk);
  };
  return (tree: MdNode) => walk(tree);
}

// One parser for every text, made once: building it (GFM's syntax tables
// among it) for each render was most of what a streaming answer allocated
// per frame besides the text's own tree.
const processor = unified().use(remarkParse).use(remarkGfm).use(htmlAsText).use(remarkRehype, { allowDangerousHtml: true }).freeze();

/** Link and image targets pass the same check as they always have: unsafe protocols are dropped. */
function safeUrls(node: Element): void {
  for (const key in urlAttributes) {
    if (!Object.hasOwn(node.properties, key)) continue;
    const tags = urlAttributes[key];
    if (tags === null || tags.includes(node.tagName)) node.properties[key] = defaultUrlTransform(String(node.properties[key] || ""));
  }
}

/** Markdown text to React elements. */
function render(text: string): ReactNode {
  const tree = processor.runSync(processor.parse(text)) as Root;
  visit(tree, "element", safeUrls);
  return toJsxRuntime(tree, { Fragment, components: COMPONENTS, ignoreInvalidStyle: true, jsx, jsxs, passKeys: true, passNode: true });
}

export interface MarkdownProps {
  text: string;
  className?: string;
}

/** Some of everything the answers use, for `warmMarkdown`. */
const SAMPLE = [
  "# A *b* **c** ~~d~~ `e`",
  "- [x] f [g](https://example.com) https://example.com/h <i>\n  1. j\n\n> k[^1]",
  "| l | m |\n|:-|-:|\n| n | o |",
  "```ts\np\n```",
  "[^1]: q",
].join("\n\n");

let warmed = false;

/**
 * Parses and converts a sample once, so that the first answer's first
 * frames do not also compile the parser (over 10 ms the first time). Call it
 * when the page is idle before an answer can arrive; later calls do nothing.
 */
export function warmMarkdown(): void {
  if (warmed) return;
  warmed = true;
  render(SAMPLE);
  streamBlocks(SAMPLE);
}

/** Re-renders only when its text changes, so a streaming bubble redraws alone. */
export const Markdown = memo(function Markdown({ text, className }: MarkdownProps) {
  return (
<div className={className ? `md ${className}` : "md"}>{render(text)}</div>
  );
});

/** A list item's marker at the start of a line. */
const LIST_ITEM = /^ {0,3}([-+*]|\d{1,9}[.)])([ \t]|$)/;
const FENCE = /^ {0,3}(`{3,}|~{3,})/;
/** A link reference or footnote definition: its uses can be in any block. */
const DEFINITION = /^ {0,3}\[[^\]\n]+\]:/m;

/**
 * Where a text's blocks lie, read so far. Blocks are split at blank lines
 * outside code fences, and only where the next line starts a new construct
 * of its own: never before an indented line (a list item's next paragraph,
 * indented code) nor between two items of one list (a loose list), so that
 * each block renders as it does within the whole text.
 */
interface Split {
  /** The text read so far. */
  text: string;
  /** The start of the first line not read yet. */
  pos: number;
  /** Finished blocks: each one's text, kept so that its rendering is kept. */
  blocks: string[];
  /** The start of the block being read. */
  start: number;
  /** Where its content ended, when blank lines have followed it. */
  blankAt: number;
  hasContent: boolean;
  fence: string | null;
  inList: boolean;
}

const newSplit = (): Split => ({ text: "", pos: 0, blocks: [], start: 0, blankAt: -1, hasContent: false, fence: null, inList: false });

/**
 * The same characters in a string of their own. A slice of a long string can
 * keep the whole of it alive, and a finished block lives as long as the
 * answer: each one would hold the answer as it stood when the block ended.
 * The block being read is copied too, since the strings its elements hold
 * are slices of its text, and they are kept once it is finished.
 */
const detached = (part: string) => (" " + part).slice(1);

/** Ends the block before the blank lines when `line`, the next line, starts a construct of its own. */
function decide(s: Split, line: string, at: number): void {
  if (!/^[ \t]/.test(line) && !(s.inList && LIST_ITEM.test(line))) {
    s.blocks.push(detached(withoutEnd(s.text.slice(s.start, s.blankAt))));
    s.start = at;
    s.inList = false;
  }
  s.blankAt = -1;
}

/**
 * Whether a line not finished yet can still change `decide`'s answer: while
 * its first character is unknown, or, in a list, while it may yet become
 * or stop being an item's marker.
 */
function undecided(s: Split, part: string): boolean {
  if (isBlank(part)) return true;
  if (/^[ \t]/.test(part) || !s.inList) return false;
  return !/^ {0,3}([-+*]|\d{1,9}[.)])[ \t]/.test(part) && /^ {0,3}([-+*]|\d{1,9}[.)]?)$/.test(part);
}

/** Reads the lines of `text` not read yet; `text` must extend what `s` read. */
function readLines(s: Split, text: string): void {
  s.text = text;
  for (let nl = text.indexOf("\n", s.pos); nl >= 0; nl = text.indexOf("\n", s.pos)) {
    const line = text.slice(s.pos, nl);
    const at = s.pos;
    s.pos = nl + 1;
    if (s.fence) {
      const m = FENCE.exec(line);
      if (m && m[1][0] === s.fence[0] && m[1].length >= s.fence.length && isBlank(line.slice(m[0].length))) s.fence = null;
      continue;
    }
    if (isBlank(line)) {
      if (s.hasContent && s.blankAt < 0) s.blankAt = at;
      if (!s.hasContent) s.start = s.pos;
      continue;
    }
    if (s.blankAt >= 0) decide(s, line, at);
    s.hasContent = true;
    const fence = FENCE.exec(line);
    if (fence) s.fence = fence[1];
    if (!/^[ \t]/.test(line) && LIST_ITEM.test(line)) s.inList = true;
  }
  // A paragraph arrives as one long line: once its start settles where the
  // block before it ends, that block is finished without waiting for its end.
  const part = text.slice(s.pos);
  if (!s.fence && s.blankAt >= 0 && !undecided(s, part)) decide(s, part, s.pos);
}

/**
 * A block's text without its last line ending, which the end of the text
 * stands for: so the block still being read and the same block once
 * finished are the same text, and its elements are kept.
 */
const withoutEnd = (b: string) => b.replace(/\r?\n$/, "");

/** The block still being read (blank lines after it dropped), or "" with none. */
function lastBlock(s: Split): string {
  if (!s.hasContent && s.start >= s.text.length) return "";
  const end = s.blankAt >= 0 && isBlank(s.text.slice(s.pos)) ? s.blankAt : s.text.length;
  const b = s.text.slice(s.start, end);
  return isBlank(b) ? "" : detached(withoutEnd(b));
}

/** The blocks of a text (see `Split`). */
export function streamBlocks(text: string): string[] {
  const s = newSplit();
  readLines(s, text);
  const last = lastBlock(s);
  return last ? [...s.blocks, last] : [...s.blocks];
}

const CHUNK = 16;

/**
 * Finished blocks in groups: a group off screen is neither laid out nor
 * painted (content-visibility), so a long answer costs each frame what is
 * on screen. `blocks` only grows, so a full group never draws again.
 */
const Chunk = memo(
  function Chunk({ blocks, from, to }: { blocks: readonly string[]; from: number; to: number }) {
    const out: ReactNode[] = [];
    for (let i = from; i < to; i++) out.push(<Block key={i} text={blocks[i]} />);
    return <div className="md-chunk">{out}</div>;
  },
  (a, b) => a.blocks === b.blocks && a.from === b.from && a.to === b.to,
);

/**
 * The last block text drawn and its elements. The block being read is drawn
 * apart from the finished groups (so that growing it repaints it alone), and
 * when it is finished it is drawn again in its group with the text it last
 * had: that drawing takes these elements instead of parsing the text again.
 */
let lastDrawn: { text: string; node: ReactNode } | null = null;

const Block = memo(function Block({ text }: { text: string }) {
  if (lastDrawn?.text !== text) lastDrawn = { text, node: render(text) };
  return (
<div className="md-block">{lastDrawn.node}</div>
  );
});

/**
 * A text that may still be growing, drawn block by block: each finished
 * block keeps its rendering and only the last is parsed again as text
 * arrives. When the text has stopped growing (`done`) it is drawn whole only
 * if it has link or footnote definitions, whose uses may lie in other blocks.
 */
export function StreamingMarkdown({ text, done = false }: { text: string; done?: boolean }) {
  const split = useRef<Split>(newSplit());
  let s = split.current;
  if (!text.startsWith(s.text)) s = split.current = newSplit();
  if (text !== s.text) readLines(s, text);
  if (done && DEFINITION.test(text)) return <Markdown text={text} />;
  const chunks: ReactNode[] = [];
  for (let from = 0; from < s.blocks.length; from += CHUNK)
    chunks.push(<Chunk key={from} blocks={s.blocks} from={from} to={Math.min(s.blocks.length, from + CHUNK)} />);
  const last = lastBlock(s);
  return (
    <div className="md md-stream">
      {chunks}
      {last && <Block key="last" text={last} />}
    </div>
  );
}
