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
