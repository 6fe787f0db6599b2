// A select built on the dialog kit's listbox: the button shows the chosen
// label (or the placeholder, muted); the options open below it.
import { Listbox, ListboxButton, ListboxOption, ListboxOptions } from "@headlessui/react";
import { cls } from "../lib/classes";

export interface SelectOption<V extends string = string> {
  value: V;
  label: string;
  disabled?: boolean;
  tag?: string;
  hint?: string;
}

export interface SelectProps<V extends string = string> {
  value: V | null;
  options: readonly SelectOption<V>[];
  onChange: (value: V) => void;
  label?: string;
  disabled?: boolean;
  placeholder?: string;
  className?: string;
}

export function Select<V extends string = string>({
  value,
  options,
  onChange,
  label,
  disabled,
  placeholder = "Choose…",
  className,
}: SelectProps<V>) {
  const chosen = options.find((o) => o.value === value);
  return (
    <Listbox value={value} onChange={(v: V | null) => v !== null && onChange(v)} disabled={disabled}>
      <ListboxButton className={cls("sel", className)} aria-label={label}>
        {chosen ? <span className="sel-value">{chosen.label}</span> : <span className="sel-empty">{placeholder}</span>}
        <span className="sel-caret" aria-hidden="true">
          ▾
        </span>
      </ListboxButton>
      <ListboxOptions anchor={{ to: "bottom start", gap: 6, padding: 8 }} className="sel-menu">
        {options.map((o) => (
          <ListboxOption key={o.value} value={o.value} disabled={o.disabled} className="sel-option">
            <span className="sel-label">{o.label}</span>
            {o.tag && <em className="sel-tag">{o.tag}</em>}
            {o.hint && <span className="sel-hint">{o.hint}</span>}
          </ListboxOption>
        ))}
      </ListboxOptions>
    </Listbox>
  );
}
