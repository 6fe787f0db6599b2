// Agent output as GitHub-flavoured Markdown (tables, strikethrough, task
// lists, literal autolinks, footnotes). Raw HTML is never interpreted:
// answers carry mail text, so a tag in an answer shows as text and loads
// nothing. Links are not followed from here: a link reads as its text and,
// when it differs, its target in brackets. Tables scroll inside their own box.
import { memo, type ReactNode } from "react";
import ReactMarkdown, { type Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import { linkText } from "../views/chat/turns";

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

const PLUGINS = [remarkGfm, htmlAsText];

export interface MarkdownProps {
  text: string;
  className?: string;
}

/** Re-renders only when its text changes, so a streaming bubble redraws alone. */
export const Markdown = memo(function Markdown({ text, className }: MarkdownProps) {
  return (
    <div className={className ? `md ${className}` : "md"}>
      <ReactMarkdown remarkPlugins={PLUGINS} components={COMPONENTS}>
        {text}
      </ReactMarkdown>
    </div>
  );
});

/**
 * The blocks of a growing text: split at blank lines outside code fences, so
 * that each finished block keeps its rendering and only the last is parsed
 * again as tokens arrive. A construct that spans a blank line (a loose list,
 * a footnote) is drawn whole once the text stops growing.
 */
export function streamBlocks(text: string): string[] {
  const blocks: string[] = [];
  let fence = false;
  let start = 0;
  const lines = text.split("\n");
  let offset = 0;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    if (/^\s*(```|~~~)/.test(line)) fence = !fence;
    const end = offset + line.length;
    if (!fence && line.trim() === "") {
      if (text.slice(start, offset).trim() !== "") blocks.push(text.slice(start, offset));
      start = end + 1;
    }
    offset = end + 1;
  }
  if (start < text.length) blocks.push(text.slice(start));
  return blocks;
}

/** A bubble's text while it streams: one cached rendering per finished block. */
export function StreamingMarkdown({ text }: { text: string }) {
  return (
    <div className="md">
      {streamBlocks(text).map((b, i) => (
        <Markdown key={i} text={b} className="md-block" />
      ))}
    </div>
  );
}
