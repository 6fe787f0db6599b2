// The orbit's reduced-motion layout on a thread of its own: each message is
// a layout to settle, answered with where the bodies come to rest.
import { settle, type LayoutInput } from "./layout";

interface Scope {
  onmessage: ((e: MessageEvent<{ id: number; input: LayoutInput }>) => void) | null;
  postMessage(message: unknown, transfer: Transferable[]): void;
}

const scope = self as unknown as Scope;
scope.onmessage = (e) => {
  const { id, input } = e.data;
  const layout = settle(input);
  scope.postMessage({ id, layout }, [layout.x.buffer, layout.y.buffer, layout.vx.buffer, layout.vy.buffer]);
};
