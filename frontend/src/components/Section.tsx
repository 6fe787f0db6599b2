// A collapsible section of a page: a heading button with a chevron, the
// label and an optional count. Its open state survives a reload, in local
// storage under "ovel.section." + its id; open by default.
import { useId, useState, type ReactNode } from "react";
import { readStored, writeStored } from "../lib/storage";
import { cls } from "../lib/classes";

export interface SectionProps {
  id: string;
  label: ReactNode;
  count?: number;
  className?: string;
  children?: ReactNode;
}

const NUMBER = new Intl.NumberFormat();

export function Section({ id, label, count, className, children }: SectionProps) {
  const key = `section.${id}`;
  const [open, setOpen] = useState(() => readStored<unknown>(key, true) !== false);
  const body = useId();
  const toggle = () => {
    setOpen(!open);
    writeStored(key, !open);
  };
  return (
    <section className={cls("section", open && "is-open", className)} data-section={id}>
      <h2 className="section-title">
        <button
          type="button"
          className="section-head"
          data-open={open || undefined}
          aria-expanded={open}
          aria-controls={body}
          onClick={toggle}
        >
          <span className="section-chevron" aria-hidden="true">
            ›
          </span>
          <span className="section-label">{label}</span>
          {count !== undefined && <em className="section-count">{NUMBER.format(count)}</em>}
        </button>
      </h2>
      {open && (
        <div className="section-body" id={body}>
          {children}
        </div>
      )}
    </section>
  );
}
