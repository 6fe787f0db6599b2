// Runs inside a sandboxed frame: tries the bridge, then tells the parent.
try {
  window.webkit.messageHandlers.ovel.postMessage(JSON.stringify({ id: 777, cmd: "model_catalogue", args: {} }));
} catch (e) {
  // no bridge in here at all: as good
}
window.parent.postMessage("frame-posted", "*");
