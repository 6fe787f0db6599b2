// The one modal frame. A page-wide count of open dialogs lets the frame's
// Escape handler stand aside while any dialog is open, even when two are
// stacked and only one of them has closed.
import { Description, Dialog, DialogBackdrop, DialogPanel, DialogTitle } from "@headlessui/react";
import { useEffect, useSyncExternalStore, type ReactNode } from "react";
import { cls } from "../lib/classes";

let openDialogs = 0;
const watchers = new Set<() => void>();

function changeCount(by: number) {
  openDialogs += by;
  for (const w of [...watchers]) w();
}

/** True while any modal dialog is open. */
export function anyDialogOpen(): boolean {
  return openDialogs > 0;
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
  useEffect(() => {
    if (!open) return;
    changeCount(1);
    return () => changeCount(-1);
  }, [open]);

  return (
    <Dialog open={open} onClose={onClose} className="modal-root">
      <DialogBackdrop transition className="modal-dim" />
      <div className="modal-well">
        <DialogPanel transition className={cls("modal-shell", `is-${size}`, aside != null && "has-aside")}>
          <div className={cls("modal-panel", bare && "is-bare", className)}>
            {(title || description) && (
              <header className="modal-head">
                {title && <DialogTitle className="modal-title">{title}</DialogTitle>}
                {description && <Description className="modal-desc">{description}</Description>}
              </header>
            )}
            {children}
            {footer && <footer className="modal-foot">{footer}</footer>}
          </div>
          {aside != null && <aside className="modal-aside">{aside}</aside>}
        </DialogPanel>
      </div>
    </Dialog>
  );
}
