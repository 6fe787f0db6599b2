// The rules of the one frame that shows mail HTML: how a message's HTML is
// classified, and the document the frame is given. The message's HTML goes
// into the body unchanged; what keeps it harmless is the frame's sandbox
// (no scripts, forms or pop-ups) and the policy in the document's head,
// which lets nothing load from outside except, once the founder allows it,
// images. The page's own policy still applies to a frame built from text, so
// it may keep remote images out even then; the reader only has to lift its
// own block.

export interface HtmlKind {
  /** Laid out by the sender: tables, images, styles or fonts. */
  rich: boolean;
  /** Text without a single tag. */
  plain: boolean;
  /** Loads images from the web, by an img tag or a CSS url(). */
  remoteImages: boolean;
}

const RICH_TAG = /<(?:table|img|style|font)(?=[\s>/])/i;
const RICH_ATTRIBUTE = /\s(?:style|bgcolor|background)\s*=/i;
const ANY_TAG = /<[a-z][\s\S]*>/i;
const REMOTE_IMG = /<img\b[^>]*?\ssrc\s*=\s*["']?\s*https?:/i;
const REMOTE_URL = /url\(\s*["']?\s*https?:/i;

export function classifyHtml(html: string): HtmlKind {
  return {
    rich: RICH_TAG.test(html) || RICH_ATTRIBUTE.test(html),
    plain: !ANY_TAG.test(html),
    remoteImages: REMOTE_IMG.test(html) || REMOTE_URL.test(html),
  };
}

/** The frame's policy; web images only once they are shown. */
export function framePolicy(imagesShown: boolean): string {
  const img = imagesShown ? "img-src data: https: http:" : "img-src data:";
  return `default-src 'none'; ${img}; style-src 'unsafe-inline'; font-src data:; form-action 'none'; base-uri 'none'`;
}

const SANS = 'system-ui, -apple-system, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif';

// Literal colours: the page's design tokens do not reach into the frame.
function frameStyles(kind: HtmlKind): string {
  return [
    "html,body{margin:0;padding:0}",
    "body{background:#faf7f2;color:#2d2d2d;overflow-x:hidden;overflow-wrap:anywhere;word-wrap:break-word;padding:18px 20px}",
    kind.plain ? "body{white-space:pre-wrap}" : "",
    kind.rich ? "" : `body{font-family:${SANS};font-size:15px;line-height:1.65}`,
    "img{max-width:100%;height:auto}",
    "table{max-width:100%}",
    "a{color:inherit}",
  ].join("");
}

/**
 * The whole document of the frame. A link's default target is a new
 * window, which the sandbox refuses: until the reader has taken over the
 * frame's clicks, a link does nothing rather than navigate the frame.
 */
export function frameDocument(html: string, kind: HtmlKind, imagesShown: boolean): string {
  const policy = framePolicy(imagesShown).replace(/"/g, "&quot;");
  return (
    "<!doctype html><html><head>" +
    '<meta charset="utf-8">' +
    `<meta http-equiv="Content-Security-Policy" content="${policy}">` +
    '<meta name="referrer" content="no-referrer">' +
    '<meta name="color-scheme" content="light dark">' +
    '<base target="_blank">' +
    `<style>${frameStyles(kind)}</style>` +
    `</head><body>${html}</body></html>`
  );
}
