// The fixture page's side of the bridge, and hooks for the tests.
window.moduleRan = true;

let next = 1;
const pending = new Map();
const channels = new Map();
window.received = [];
window.events = [];

window.__ovelReceive = (m) => {
  if (typeof m === "string") m = JSON.parse(m);
  if ("id" in m && ("ok" in m || "err" in m)) {
    window.received.push(m.id);
    const call = pending.get(m.id);
    if (!call) {
      // A call the harness made on its own, as the real page does.
      window.dispatchEvent(new CustomEvent("ovel:unclaimed-answer", { detail: m }));
      return;
    }
    pending.delete(m.id);
    for (const c of call.channels) channels.delete(c);
    if ("err" in m) call.reject(m.err);
    else call.resolve(m.ok);
  } else if (typeof m.channel === "number") {
    const h = channels.get(m.channel);
    if (h) h(m.message);
  } else if (typeof m.event === "string") {
    window.events.push(m);
  }
};

window.e2e = {
  invoke(cmd, args = {}, onChannel) {
    const id = next++;
    const carried = [];
    if (onChannel) {
      const c = next++;
      channels.set(c, onChannel);
      carried.push(c);
      for (const k of Object.keys(args)) if (args[k] === "CHANNEL") args[k] = { channel: c };
    }
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject, channels: carried });
      window.webkit.messageHandlers.ovel.postMessage(JSON.stringify({ id, cmd, args }));
    });
  },
  // A child frame that tries to call the program with ids 777 to 779 (see
  // frame-E2eFr4me.js); resolves with what each attempt gave. Sandboxed
  // unless `sandboxed` is false, when it shares the page's origin.
  frame(sandboxed = true) {
    return new Promise((resolve) => {
      const f = document.createElement("iframe");
      const posted = (e) => {
        if (e.source !== f.contentWindow || !e.data || e.data.kind !== "frame-posted") return;
        window.removeEventListener("message", posted);
        resolve(e.data.outcomes);
      };
      window.addEventListener("message", posted);
      if (sandboxed) f.setAttribute("sandbox", "allow-scripts");
      f.id = sandboxed ? "sandboxed-frame" : "same-origin-frame";
      f.srcdoc = '<script>window.inlineInFrame = 1;<\/script><script src="/assets/frame-E2eFr4me.js"><\/script>';
      document.body.appendChild(f);
    });
  },
};

// An inline script put in by script: the policy must refuse it.
const s = document.createElement("script");
s.textContent = "window.injectedRan = true;";
document.head.appendChild(s);
