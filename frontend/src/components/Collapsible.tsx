// A collapsible section of a side column.
import { useId, useState, type ReactNode } from "react";
import { cls } from "../lib/classes";

export interface CollapsibleProps {
  title: ReactNode;
  trailing?: ReactNode;
  defaultOpen?: boolean;
  empty?: boolean;
  emptyLine?: ReactNode;
  className?: string;
  children?: ReactNode;
}

export function Collapsible({ title, trailing, defaultOpen = true, empty, emptyLine, className, children }: CollapsibleProps) {
  const [open, setOpen] = useState(defaultOpen);
  const body = useId();
  return (
    <section className={cls("panel", className)}>
      <div className="panel-head">
        <button
          type="button"
          className="panel-toggle"
          aria-expanded={open}
          aria-controls={body}
          onClick={() => setOpen((o) => !o)}
        >
          <span className="panel-title">{title}</span>
          <span className="panel-caret" aria-hidden="true">
            ▾
          </span>
        </button>
        {trailing != null && <div className="panel-trailing">{trailing}</div>}
      </div>
      {open && (
        <div className="panel-body" id={body}>
          {empty ? emptyLine != null ? <p className="panel-empty">{emptyLine}</p> : null : children}
        </div>
      )}
    </section>
  );
}
