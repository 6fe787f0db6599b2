// The content column: one view at a time, each loaded on first use (an
// empty "viewload" element stands in while its code arrives) and kept
// behind an error boundary of its own, so a view that throws leaves the
// rail, the palette and the dialogs working.
import { Component, lazy, Suspense, type ComponentType, type ErrorInfo, type ReactNode } from "react";
import type { ViewGivenMap, ViewId } from "./given";
import { ROUTES } from "./routes";

type AnyView = ComponentType<Record<string, unknown>>;

const loaded = new Map<ViewId, AnyView>();

function viewOf(id: ViewId): AnyView {
  let view = loaded.get(id);
  if (!view) {
    view = lazy(ROUTES[id] as () => Promise<{ default: AnyView }>) as AnyView;
    loaded.set(id, view);
  }
  return view;
}

export const VIEW_FAILED = "This page stopped working. The rest of Ovel is fine; open the page again to retry.";

interface BoundaryProps {
  children?: ReactNode;
}

class ViewBoundary extends Component<BoundaryProps, { failed: string | null }> {
  state = { failed: null as string | null };

  static getDerivedStateFromError(error: unknown) {
    return { failed: error instanceof Error ? error.message : String(error) };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.warn("a view failed", error, info.componentStack);
  }

  render() {
    if (this.state.failed === null) return this.props.children;
    return (
      <div className="col">
        <div className="notice" role="alert">
          <p className="notice-lead">{VIEW_FAILED}</p>
          <p className="notice-why">{this.state.failed}</p>
        </div>
      </div>
    );
  }
}

export interface ShownView<K extends ViewId = ViewId> {
  route: K;
  given: ViewGivenMap[K];
}

/** Draws one view; a new route (or `visit`) starts its boundary afresh. */
export function ViewSlot({ shown, visit }: { shown: ShownView; visit: number }) {
  const View = viewOf(shown.route);
  return (
    <ViewBoundary key={`${shown.route}:${visit}`}>
      <Suspense fallback={<div className="viewload" />}>
        <View {...(shown.given as unknown as Record<string, unknown>)} />
      </Suspense>
    </ViewBoundary>
  );
}
