// Groups of lens buttons under a navigation label.
import { cls } from "../lib/classes";

export interface NavItem {
  id: string;
  label: string;
  count?: number;
  /** What the count counts, in words ("12 unread messages"): its hover title, and read out with the label. */
  countLabel?: string;
}

export interface NavGroup {
  heading?: string;
  items: readonly NavItem[];
}

export interface NavListProps {
  groups: readonly NavGroup[];
  current?: string | null;
  onSelect: (id: string) => void;
  toggled?: readonly string[];
  label: string;
  className?: string;
}

export function NavList({ groups, current, onSelect, toggled = [], label, className }: NavListProps) {
  return (
    <nav className={cls("navlist", className)} aria-label={label}>
      {groups.map((group, i) => (
        <div className="navlist-group" key={group.heading ?? i}>
          {group.heading && <div className="navlist-heading">{group.heading}</div>}
          {group.items.map((item) => {
            const counted = (item.count ?? 0) > 0;
            const said = counted && item.countLabel ? item.countLabel : undefined;
            return (
              <button
                type="button"
                key={item.id}
                className="lens"
                aria-pressed={toggled.includes(item.id) || item.id === current}
                aria-label={said ? `${item.label}, ${said}` : undefined}
                onClick={() => onSelect(item.id)}
              >
                {item.label}
                {counted && <em title={said}>{item.count!.toLocaleString()}</em>}
              </button>
            );
          })}
        </div>
      ))}
    </nav>
  );
}
