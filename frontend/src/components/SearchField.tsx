// A search form: the field, "Clear" while it holds text, and "Search".
import type { FormEvent } from "react";
import { cls } from "../lib/classes";

export interface SearchFieldProps {
  value: string;
  onChange: (value: string) => void;
  onSubmit: (value: string) => void;
  placeholder?: string;
  label?: string;
  className?: string;
}

export function SearchField({ value, onChange, onSubmit, placeholder, label, className }: SearchFieldProps) {
  const submit = (e: FormEvent) => {
    e.preventDefault();
    onSubmit(value);
  };
  return (
    <form role="search" className={cls("searchfield", className)} onSubmit={submit}>
      <input
        type="search"
        value={value}
        placeholder={placeholder}
        aria-label={label ?? placeholder}
        onChange={(e) => onChange(e.target.value)}
      />
      {value !== "" && (
        <button
          type="button"
          className="searchfield-clear"
          onClick={() => {
            onChange("");
            onSubmit("");
          }}
        >
          Clear
        </button>
      )}
      <button type="submit">Search</button>
    </form>
  );
}
