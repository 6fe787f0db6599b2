// The one modal frame, and the page-wide state of open dialogs.
//
// Dialogs stack: the newest open one is the top. Only the top one takes
// Escape and outside clicks and holds the focus; everything beneath it (the
// page and any lower dialog) is inert until it closes. The count of open
// dialogs lets the frame's own Escape handler stand aside while any dialog
// is open, even when two were open and only one of them has closed.
import { useEffect, useId, useLayoutEffect, useRef, useState, useSyncExternalStore, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { cls } from "../lib/classes";

interface Entry {
  host: HTMLElement;
  close: () => void;
}

const stack: Entry[] = [];
const madeInert = new Set<Element>();
const watchers = new Set<() => void>();
const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"]), [contenteditable="true"]';
const LEAVE_MS = 260;

function notify() {
  for (const w of [...watchers]) w();
}

/** Makes everything but the top dialog inert; nothing when no dialog is open. */
function settleInert() {
  for (const el of madeInert) el.removeAttribute("inert");
  madeInert.clear();
  const top = stack[stack.length - 1];
  if (!top) return;
  for (const el of Array.from(document.body.children)) {
    if (el !== top.host && !el.hasAttribute("inert")) {
      el.setAttribute("inert", "");
      madeInert.add(el);
    }
  }
}

function push(entry: Entry) {
  stack.push(entry);
  settleInert();
  notify();
}

function remove(entry: Entry) {
  const i = stack.indexOf(entry);
  if (i < 0) return;
  stack.splice(i, 1);
  settleInert();
  notify();
}

/** True while any modal dialog is open. */
export function anyDialogOpen(): boolean {
  return stack.length > 0;
}

/** anyDialogOpen as a value that re-renders its component when it changes. */
export function useAnyDialogOpen(): boolean {
  return useSyncExternalStore(
    (onChange) => {
      watchers.add(onChange);
      return () => watchers.delete(onChange);
    },
    anyDialogOpen,
    anyDialogOpen,
  );
}

let keysInstalled = false;

function installKeys() {
  if (keysInstalled) return;
  keysInstalled = true;
  window.addEventListener("keydown", (e) => {
    const top = stack[stack.length - 1];
    if (!top) return;
    if (e.key === "Escape" && !e.defaultPrevented) {
      e.preventDefault();
      e.stopPropagation();
      top.close();
    } else if (e.key === "Tab") {
      // Keep the focus inside the top dialog, wrapping at both ends.
      const items = Array.from(top.host.querySelectorAll<HTMLElement>(FOCUSABLE));
      if (items.length === 0) {
        e.preventDefault();
        return;
      }
      const first = items[0];
      const last = items[items.length - 1];
      const at = document.activeElement;
      if (e.shiftKey && (at === first || !top.host.contains(at))) {
        e.preventDefault();
        last.focus();
      } else if (!e.shiftKey && (at === last || !top.host.contains(at))) {
        e.preventDefault();
        first.focus();
      }
    }
  });
}

function reducedMotion(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;
}

export interface ModalProps {
  open: boolean;
  onClose: () => void;
  title?: ReactNode;
  description?: ReactNode;
  size?: "sm" | "md" | "lg";
  bare?: boolean;
  footer?: ReactNode;
  className?: string;
  aside?: ReactNode;
  children?: ReactNode;
}

export function Modal({ open, onClose, title, description, size = "md", bare, footer, className, aside, children }: ModalProps) {
  const [mounted, setMounted] = useState(open);
  const [shown, setShown] = useState(false);
  const [host] = useState(() => {
    const el = document.createElement("div");
    el.className = "modal-host";
    return el;
  });
  const panel = useRef<HTMLDivElement>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  const titleId = useId();
  const descId = useId();

  // Mount on open; on close, fade out and then unmount.
  useEffect(() => {
    if (open) {
      setMounted(true);
      return;
    }
    setShown(false);
    if (reducedMotion()) {
      setMounted(false);
      return;
    }
    const timer = window.setTimeout(() => setMounted(false), LEAVE_MS);
    return () => window.clearTimeout(timer);
  }, [open]);

  useLayoutEffect(() => {
    if (!mounted) return;
    document.body.appendChild(host);
    return () => host.remove();
  }, [mounted, host]);

  // While open: on the stack, the focus inside, the fade in.
  useLayoutEffect(() => {
    if (!open || !mounted) return;
    installKeys();
    const before = document.activeElement as HTMLElement | null;
    const entry: Entry = { host, close: () => closeRef.current() };
    push(entry);
    // Focus moves after the commit: the renderer puts back the focus it saw
    // before a commit, which would undo a move made inside one.
    const target = host.querySelector<HTMLElement>("[data-autofocus], [autofocus]") ?? panel.current;
    queueMicrotask(() => target?.focus({ preventScroll: true }));
    const frame = requestAnimationFrame(() => setShown(true));
    return () => {
      cancelAnimationFrame(frame);
      remove(entry);
      queueMicrotask(() => {
        if (before && before.isConnected) before.focus({ preventScroll: true });
      });
    };
  }, [open, mounted, host]);

  if (!mounted) return null;
  const closed = !shown || undefined;
  const outside = (e: React.MouseEvent) => {
    if (open && e.target === e.currentTarget) closeRef.current();
  };

  return createPortal(
    <div
      className="modal-root"
      role="dialog"
      aria-modal="true"
      aria-labelledby={title ? titleId : undefined}
      aria-describedby={description ? descId : undefined}
    >
      <div className="modal-dim" data-closed={closed} aria-hidden="true" />
      <div className="modal-well" onMouseDown={outside}>
        <div className={cls("modal-shell", `is-${size}`, aside != null && "has-aside")} data-closed={closed}>
          <div ref={panel} tabIndex={-1} className={cls("modal-panel", bare && "is-bare", className)}>
            {(title || description) && (
              <header className="modal-head">
                {title && (
                  <h2 id={titleId} className="modal-title">
                    {title}
                  </h2>
                )}
                {description && (
                  <p id={descId} className="modal-desc">
                    {description}
                  </p>
                )}
              </header>
            )}
            {children}
            {footer && <footer className="modal-foot">{footer}</footer>}
          </div>
          {aside != null && <aside className="modal-aside">{aside}</aside>}
        </div>
      </div>
    </div>,
    host,
  );
}
