// What the column shows for a view that is not built yet: its name, and the
// plain values the frame gives it, so that navigation and what reaches a view
// can be seen and tested before the view exists.
import { RAIL_VIEWS } from "../../frame/rail";

export interface PlaceholderProps {
  view: string;
  given: Record<string, unknown>;
}

const shown = (v: unknown) =>
  v === null || typeof v === "string" || typeof v === "number" || typeof v === "boolean"
    ? String(v)
    : Array.isArray(v) && v.every((x) => typeof x === "string")
      ? v.join(", ")
      : null;

export default function Placeholder({ view, given }: PlaceholderProps) {
  const label = RAIL_VIEWS.find((v) => v.id === view)?.label ?? view;
  const values = Object.entries(given)
    .map(([key, v]) => [key, shown(v)] as const)
    .filter((e): e is readonly [string, string] => e[1] !== null);
  return (
    <div className="col">
      <section className="placeholder" data-placeholder={view}>
        <h1 className="view-head">{label}</h1>
        <p className="empty-line">This page is on its way.</p>
        <dl className="placeholder-given">
          {values.map(([key, v]) => (
            <div key={key} data-given={key}>
              <dt>{key}</dt>
              <dd>{v}</dd>
            </div>
          ))}
        </dl>
      </section>
    </div>
  );
}
