// The one frame that shows a message's HTML, wherever mail is read. The
// frame is sandboxed to its own origin only: no script of the message runs,
// no form submits, no window opens. Sharing the page's origin lets the page
// reach into it, which it needs for two things: to make the frame as tall
// as its content, and to take every link click before the frame acts on it,
// so that a link opens in the founder's browser and never in the window.
//
// Remote images stay blocked by the frame's own policy until the founder
// loads them for this message or always allows the sender.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { openExternal } from "../ipc/external";
import { addressKey, alwaysLoadFrom, stopLoadingFrom, useImagesAlways } from "../lib/imagesAlways";
import { classifyHtml, frameDocument } from "../lib/mailHtml";
import { BODY } from "./mailTexts";

export interface MessageBodyProps {
  html: string;
  /** The sender's address; its images may always load. */
  sender: string | null | undefined;
}

/** Takes a click on a link inside the frame and opens the link outside, and hands Escape to the page. */
function takeLinks(doc: Document): () => void {
  const onClick = (e: MouseEvent) => {
    const target = e.target as Element | null;
    const link = target && typeof target.closest === "function" ? target.closest("a[href], area[href]") : null;
    if (!link) return;
    e.preventDefault();
    e.stopPropagation();
    // Only the primary click opens; a middle click is kept from the frame too.
    if (e.type !== "click") return;
    const href = (link as HTMLAnchorElement).href || link.getAttribute("href") || "";
    if (href) openExternal(href).catch(() => {});
  };
  // Escape pressed inside the message is the page's: it closes what holds the message.
  const onKey = (e: KeyboardEvent) => {
    if (e.key === "Escape") window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
  };
  doc.addEventListener("click", onClick, true);
  doc.addEventListener("auxclick", onClick, true);
  doc.addEventListener("keydown", onKey);
  return () => {
    doc.removeEventListener("click", onClick, true);
    doc.removeEventListener("auxclick", onClick, true);
    doc.removeEventListener("keydown", onKey);
  };
}

/** Keeps the frame's height at its content's: on load, on each loaded resource and on every resize. */
function followHeight(frame: HTMLIFrameElement, doc: Document): () => void {
  const measure = () => {
    const body = doc.body;
    if (body) frame.style.height = `${Math.ceil(body.scrollHeight)}px`;
  };
  measure();
  doc.addEventListener("load", measure, true);
  const Observer = (doc.defaultView as (Window & typeof globalThis) | null)?.ResizeObserver ?? window.ResizeObserver;
  const observer = Observer && doc.body ? new Observer(measure) : null;
  if (observer && doc.body) observer.observe(doc.body);
  return () => {
    doc.removeEventListener("load", measure, true);
    observer?.disconnect();
  };
}

export function MessageBody({ html, sender }: MessageBodyProps) {
  const kind = useMemo(() => classifyHtml(html), [html]);
  const address = addressKey(sender);
  const always = useImagesAlways(address);
  const [loadedHere, setLoadedHere] = useState(false);
  const shown = loadedHere || always;
  const doc = useMemo(() => frameDocument(html, kind, shown), [html, kind, shown]);
  const frame = useRef<HTMLIFrameElement>(null);
  const release = useRef<(() => void) | null>(null);

  // "Load images" lasts while this message is shown.
  useEffect(() => setLoadedHere(false), [html]);

  const onLoad = useCallback(() => {
    release.current?.();
    release.current = null;
    const el = frame.current;
    const d = el?.contentDocument;
    if (!el || !d) return;
    const stopLinks = takeLinks(d);
    const stopHeight = followHeight(el, d);
    release.current = () => {
      stopLinks();
      stopHeight();
    };
  }, []);

  useEffect(
    () => () => {
      release.current?.();
      release.current = null;
    },
    [],
  );

  return (
    <div className="mailbody">
      {kind.remoteImages && (always || !loadedHere) && (
        <div className="mailbody-bar" role="status">
          {always ? (
            <>
              <span>{BODY.alwaysOn(address)}</span>
              <button type="button" className="ghost" onClick={() => stopLoadingFrom(address)}>
                {BODY.stop}
              </button>
            </>
          ) : (
            <>
              <span>{BODY.blocked}</span>
              <button type="button" className="ghost" onClick={() => setLoadedHere(true)}>
                {BODY.loadImages}
              </button>
              {address && (
                <button type="button" className="ghost" onClick={() => alwaysLoadFrom(address)}>
                  {BODY.alwaysFrom(address)}
                </button>
              )}
            </>
          )}
        </div>
      )}
      <iframe
        ref={frame}
        className="mailbody-frame"
        title={BODY.frameTitle}
        sandbox="allow-same-origin"
        referrerPolicy="no-referrer"
        srcDoc={doc}
        onLoad={onLoad}
      />
    </div>
  );
}
