// Pills: a labelled group of buttons, one per option, each with its label
// and, when given, a count in the local number format. With one choice the
// chosen button is pressed and choosing calls back with its id; with many,
// a button toggles its id and an option counted 0 that is not chosen is
// disabled.
import { cls } from "../lib/classes";

export interface PillOption<Id extends string = string> {
  id: Id;
  label: string;
  count?: number;
}

const NUMBER = new Intl.NumberFormat();

function Pill({ option, pressed, disabled, onClick }: { option: PillOption; pressed: boolean; disabled?: boolean; onClick: () => void }) {
  return (
    <button type="button" className="pill" aria-pressed={pressed} disabled={disabled} onClick={onClick}>
      {option.label}
      {option.count !== undefined && <em className="count"> {NUMBER.format(option.count)}</em>}
    </button>
  );
}

export interface PillsProps<Id extends string> {
  label: string;
  options: readonly PillOption<Id>[];
  className?: string;
}

export function SinglePills<Id extends string>({
  label,
  options,
  value,
  onChoose,
  className,
}: PillsProps<Id> & { value: Id; onChoose: (id: Id) => void }) {
  return (
    <div className={cls("pills", className)} role="group" aria-label={label}>
      {options.map((o) => (
        <Pill key={o.id} option={o} pressed={o.id === value} onClick={() => onChoose(o.id)} />
      ))}
    </div>
  );
}

export function MultiPills<Id extends string>({
  label,
  options,
  value,
  onChange,
  className,
}: PillsProps<Id> & { value: readonly Id[]; onChange: (ids: Id[]) => void }) {
  return (
    <div className={cls("pills", className)} role="group" aria-label={label}>
      {options.map((o) => {
        const on = value.includes(o.id);
        return (
          <Pill
            key={o.id}
            option={o}
            pressed={on}
            disabled={!on && o.count === 0}
            onClick={() => onChange(on ? value.filter((v) => v !== o.id) : [...value, o.id])}
          />
        );
      })}
    </div>
  );
}
