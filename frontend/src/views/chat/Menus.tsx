// The two menus of the chat view: the header's model picker (which model
// answers this conversation) and the composer's destination menu (which
// route, with a flyout of models per route). A pick changes only this
// conversation's overrides.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { choices, type ModelChoice } from "../../agents/model";
import type { Route } from "../../ipc/commands";
import { cls } from "../../lib/classes";

/** A route's model choices; locally the current model comes first when the server does not list it. */
export function routeChoices(route: Route, localModels: readonly string[], current: string | null): ModelChoice[] {
  const list = choices(route, localModels);
  if (route === "local" && current && !localModels.includes(current)) return [{ id: current, label: current }, ...list];
  return list;
}

function useMenu() {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const away = (e: MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) setOpen(false);
    };
    const key = (e: KeyboardEvent) => {
      if (e.key === "Escape") setOpen(false);
    };
    document.addEventListener("mousedown", away);
    document.addEventListener("keydown", key);
    return () => {
      document.removeEventListener("mousedown", away);
      document.removeEventListener("keydown", key);
    };
  }, [open]);
  return { open, setOpen, box };
}

interface MenuButtonProps {
  label: string;
  shown: ReactNode;
  className: string;
  up?: boolean;
  children: (close: () => void) => ReactNode;
}

function MenuButton({ label, shown, className, up, children }: MenuButtonProps) {
  const { open, setOpen, box } = useMenu();
  return (
    <div className={cls("chat-menu", className, up && "is-up")} ref={box}>
      <button type="button" className="chat-menu-button" aria-label={label} title={label} aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        {/* In a narrow header a long name gives way, never the caret. */}
        <span className="chat-menu-shown">{shown}</span>
        <span className="chat-menu-caret" aria-hidden="true">
          {" ▾"}
        </span>
      </button>
      {open && (
        <div className="chat-menu-list" role="menu" aria-label={label}>
          {children(() => setOpen(false))}
        </div>
      )}
    </div>
  );
}

function Item({ label, active, onPick }: { label: string; active?: boolean; onPick: () => void }) {
  return (
    <button type="button" role="menuitemradio" aria-checked={!!active} className={cls("chat-menu-item", active && "is-active")} onClick={onPick}>
      {label}
    </button>
  );
}

export interface ModelPickerProps {
  shown: string;
  options: ModelChoice[];
  current: string | null;
  onPick: (id: string | null) => void;
}

export function ModelPicker({ shown, options, current, onPick }: ModelPickerProps) {
  return (
    <MenuButton label="Which model answers this conversation" shown={shown} className="chat-model">
      {(close) =>
        options.length === 0 ? (
          <p className="chat-menu-empty">Nothing to choose here.</p>
        ) : (
          options.map((o) => (
            <Item
              key={o.id ?? ""}
              label={o.label}
              active={o.id === current}
              onPick={() => {
                onPick(o.id);
                close();
              }}
            />
          ))
        )
      }
    </MenuButton>
  );
}

export interface DestinationMenuProps {
  shown: string;
  agentName: string;
  cloudCapable: boolean;
  localModels: readonly string[];
  localCurrent: string | null;
  route: Route;
  model: string | null;
  overridden: boolean;
  onCloud: () => void;
  onPick: (route: Route, model: string | null) => void;
  onReset: () => void;
}

const FLYOUTS: [Route, string][] = [
  ["claude", "Claude"],
  ["openai", "OpenAI"],
  ["local", "Local Machine"],
];

export function DestinationMenu(p: DestinationMenuProps) {
  const [fly, setFly] = useState<Route | null>(null);
  return (
    <MenuButton label="Where this conversation goes" shown={p.shown} className="chat-dest" up>
      {(close) => (
        <>
          {p.cloudCapable && (
            <Item
              label="Ovel AI"
              active={p.route === "ovel"}
              onPick={() => {
                p.onCloud();
                close();
              }}
            />
          )}
          {FLYOUTS.map(([route, label]) => {
            const list = routeChoices(route, p.localModels, p.localCurrent);
            return (
              <div key={route} className="chat-flyout">
                <button type="button" role="menuitem" aria-haspopup="menu" aria-expanded={fly === route} className="chat-menu-item" onClick={() => setFly((f) => (f === route ? null : route))}>
                  {label} <span aria-hidden="true">›</span>
                </button>
                {fly === route && (
                  <div className="chat-menu-list is-flyout" role="menu" aria-label={label}>
                    {list.length === 0 ? (
                      <p className="chat-menu-empty">{route === "local" ? "No local models — start Ollama." : "Nothing to choose."}</p>
                    ) : (
                      list.map((o) => (
                        <Item
                          key={o.id ?? ""}
                          label={o.label}
                          active={p.route === route && o.id === p.model}
                          onPick={() => {
                            p.onPick(route, o.id);
                            close();
                          }}
                        />
                      ))
                    )}
                  </div>
                )}
              </div>
            );
          })}
          {p.overridden && (
            <Item
              label={`Reset to ${p.agentName}’s default`}
              onPick={() => {
                p.onReset();
                close();
              }}
            />
          )}
        </>
      )}
    </MenuButton>
  );
}
