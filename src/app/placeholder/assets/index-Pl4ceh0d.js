// A stand-in for the web front end in builds without it: it speaks the page
// side of the bridge and shows that the program answers.
let next = 1;
const pending = new Map();
window.__ovelReceive = (m) => {
  if (typeof m === "string") m = JSON.parse(m);
  if (typeof m.id !== "number" || !pending.has(m.id)) return;
  const { resolve, reject } = pending.get(m.id);
  pending.delete(m.id);
  if ("err" in m) reject(m.err);
  else resolve(m.ok);
};
export function invoke(cmd, args = {}) {
  const id = next++;
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject });
    window.webkit.messageHandlers.ovel.postMessage(JSON.stringify({ id, cmd, args }));
  });
}
const status = document.getElementById("status");
invoke("model_catalogue")
  .then((c) => { status.textContent = `This build has no front end yet; ${c.claude.length + c.openai.length} models are on offer.`; })
  .catch((e) => { status.textContent = String(e); });
