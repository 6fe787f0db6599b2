// Runs inside a child frame of the fixture page: tries the bridge through
// its own handler and through its parent's and top's, then tells the parent.
// A sandboxed frame reaches neither parent nor top; a frame of the page's
// own origin reaches both.
const attempts = [
  [777, () => window.webkit.messageHandlers.ovel],
  [778, () => window.parent.webkit.messageHandlers.ovel],
  [779, () => window.top.webkit.messageHandlers.ovel],
];
const outcomes = [];
for (const [id, handler] of attempts) {
  try {
    handler().postMessage(JSON.stringify({ id, cmd: "model_catalogue", args: {} }));
    outcomes.push("posted");
  } catch (e) {
    outcomes.push(String(e && e.message));
  }
}
window.parent.postMessage({ kind: "frame-posted", outcomes }, "*");
