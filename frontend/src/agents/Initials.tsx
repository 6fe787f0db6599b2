// The round initials badge of an agent, or "ME" for the founder.
import { cls } from "../lib/classes";
import { initials } from "./model";

export interface InitialsProps {
  name: string;
  me?: boolean;
  size?: "sm" | "md";
  className?: string;
}

export function Initials({ name, me, size = "sm", className }: InitialsProps) {
  return (
    <span className={cls("mono", `is-${size}`, me && "is-me", className)} title={name}>
      {me ? "ME" : initials(name)}
    </span>
  );
}
