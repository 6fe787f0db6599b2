// The large dialog with a rail of sections beside one pane, which both the
// Integrations and the Settings dialogs are. The rail groups the sections
// under their headings, groups in the order they first appear; the pane
// shows whatever the owner draws for the active section.
//
// Which section is active belongs to the owner (useActiveSection keeps the
// usual rule), so a dialog can open at a section another part asked for.
import { useState, type ReactNode } from "react";
import { Modal } from "./Modal";
import "./sectionedDialog.css";

export interface Section {
  id: string;
  label: string;
  /** The heading of the section's group; none for a group without a name. */
  group?: string | null;
  badge?: ReactNode;
}

export interface SectionGroup {
  heading: string | null;
  sections: Section[];
}

/** The sections by group, groups in the order in which they first appear. */
export function groupSections(sections: readonly Section[]): SectionGroup[] {
  const groups: SectionGroup[] = [];
  for (const section of sections) {
    const heading = section.group || null;
    let group = groups.find((g) => g.heading === heading);
    if (!group) {
      group = { heading, sections: [] };
      groups.push(group);
    }
    group.sections.push(section);
  }
  return groups;
}

/**
 * The active section of a dialog that lives on between openings: it starts
 * at `first`; each opening with a `requested` section that exists makes
 * that one active (as does a new request while open), and an opening
 * without one keeps the last.
 */
export function useActiveSection(
  ids: readonly string[],
  first: string,
  open: boolean,
  requested: string | null,
): [string, (id: string) => void] {
  const wanted = (id: string | null) => (id !== null && ids.includes(id) ? id : null);
  const [active, setActive] = useState(() => (open && wanted(requested)) || first);
  // Compared during render, so the pane never shows the old section first.
  const [asked, setAsked] = useState({ open, requested });
  if (asked.open !== open || asked.requested !== requested) {
    setAsked({ open, requested });
    const next = open ? wanted(requested) : null;
    if (next !== null && next !== active) setActive(next);
  }
  return [active, setActive];
}

/** A small round mark beside a section's label, named for assistive technology. */
export function DotBadge({ label }: { label: string }) {
  return <span className="secdlg-dot" role="img" aria-label={label} />;
}

export interface SectionedDialogProps {
  open: boolean;
  onClose: () => void;
  title: string;
  navLabel: string;
  sections: readonly Section[];
  active: string;
  onSelect: (id: string) => void;
  children?: ReactNode;
}

export function SectionedDialog({ open, onClose, title, navLabel, sections, active, onSelect, children }: SectionedDialogProps) {
  return (
    <Modal open={open} onClose={onClose} title={title} size="lg" bare className="secdlg">
      <div className="secdlg-body">
        <nav className="secdlg-rail" aria-label={navLabel}>
          {groupSections(sections).map((group, i) => (
            <div className="secdlg-group" key={group.heading ?? `group-${i}`}>
              {group.heading && <div className="secdlg-heading">{group.heading}</div>}
              {group.sections.map((s) => (
                <button
                  type="button"
                  key={s.id}
                  className="secdlg-tab"
                  data-section={s.id}
                  aria-pressed={s.id === active}
                  onClick={() => onSelect(s.id)}
                >
                  <span className="secdlg-label">{s.label}</span>
                  {s.badge}
                </button>
              ))}
            </div>
          ))}
        </nav>
        <div className="secdlg-pane" data-section={active}>
          {children}
        </div>
      </div>
    </Modal>
  );
}
