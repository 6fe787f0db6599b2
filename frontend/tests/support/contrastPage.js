// The part of the contrast check that runs inside the page: what it stills,
// hides and reads there. The page tests evaluate it in Chromium, the window
// check (tests/e2e/contrast_test.cpp) in the program's own WebKitGTK, so it
// is plain JavaScript that both engines run as it stands: an expression whose
// value is a function that answers the check's operations.
//
//   still()          stops what moves on its own (entrances finished, the sky's
//                    particles hidden, transitions off); clouds are left alone
//   cloudsAt(p)      puts every cloud at p (0 to 1) of its drift
//   changes()        how many changes the page has made to itself since first asked
//   hideText(on)     makes every text transparent, or shows it again
//   hideSky(on)      hides the sky, leaving the plain ground, or shows it again
//   flatFrame(on)    makes the app's texts, fills, lines and marks transparent,
//                    so that what shows is the sky and the soft grounds the app
//                    lays over it behind its blocks of text
//   runs()           the visible texts and placeholders, with their colours and
//                    boxes and the entry of HELD each one falls under (a
//                    placeholder's colour null where the engine cannot tell it)
//   placeholderProbe(k, on)
//                    lays a stand-in of full blocks over placeholder k of runs(),
//                    whose drawn colour the window check reads, or takes it away
//   faces()          the visible controls drawn with the engine's own face, ink
//                    or placeholder colour rather than the app's
//   held()           HELD, with what each entry's own colours give on their own
//                    ground at the hour shown
//   glyphCells(shown, hidden, w, h, runs)
//                    the cells of each run's boxes its glyphs are drawn in, from
//                    two RGBA captures of the window, with its text and without
//   ratios(px, w, h, runs)
//                    what each run reads at over an RGBA capture of the window
//                    without its text, over the cells its glyphs are drawn in
(() => {
  const MEASURING = "contrast-measuring";
  const TEXT_HIDDEN = "contrast-text-hidden";
  const SKY_HIDDEN = "contrast-sky-hidden";
  const FRAME_FLAT = "contrast-frame-flat";
  const CHANGES = "contrastChanges";

  // The texts held to 3:1 instead of 4.5:1, because the colours the design
  // gives them, on the ground the design puts them on, reach less than 4.5:1
  // on at least one ground. Each entry names its texts (a selector their
  // elements match; `placeholder` for the placeholders of the fields it
  // matches), the ink the design gives them and the layers it puts under
  // them over the ground (`--bg`), bottom first. A text falls under an entry
  // only when it is drawn in the entry's ink, so that a listed text given
  // another colour is read as any other; it is held only at the grounds
  // where the entry's colours give under 4.5:1, and fails wherever it reads
  // below what they give. Every other text of body size keeps 4.5:1. The
  // first entry a text falls under is its own.
  const mix = (colour, percent) => `color-mix(in srgb, ${colour} ${percent}%, transparent)`;
  const PANEL = mix("#fff", 8);
  const HELD = [
    { why: "the count of a pressed filter chip, the accent's ink at .7 on the accent", text: ".pill[aria-pressed='true'] :is(.count, em)", ink: mix("var(--a-ink)", 70), on: ["var(--a)"] },
    { why: "the count of a filter chip, the secondary text at .7", text: ".pill :is(.count, em)", ink: mix("var(--tx-2)", 70), on: [] },
    { why: "a lens's count, tx 58%", text: ".lens em", ink: mix("var(--tx)", 58), on: [] },
    { why: "the rail's New button, the accent on accent 7%", text: ".rail-new, .rail-new *", ink: "var(--a)", on: [mix("var(--a)", 7)] },
    {
      why: "the founder's badge on the open account row, tx 72% on tx 9% over the row's tx 6% and the menu's shadow above it",
      text: ".acct-row[aria-expanded='true'] .mono",
      ink: mix("var(--tx)", 72),
      on: [mix("var(--tx)", 6), mix("#000", 6), mix("var(--tx)", 9)],
    },
    { why: "an initials badge, tx 72% on tx 9%", text: ".mono", ink: mix("var(--tx)", 72), on: [mix("var(--tx)", 9)] },
    { why: "the tertiary text on a dialog's panel, 8% white over the ground", text: ".modal-panel *", ink: "var(--tx-3)", on: [PANEL] },
    { why: "the placeholder of a dialog's field, the tertiary text on the field's tx 3% fill over the panel", text: ".modal-panel :is(.field-text, .field-area)", placeholder: true, ink: "var(--tx-3)", on: [PANEL, mix("var(--tx)", 3)] },
    { why: "the placeholder of a field, the tertiary text on its tx 3% fill", text: ".field-text, .field-area, .composer textarea", placeholder: true, ink: "var(--tx-3)", on: [mix("var(--tx)", 3)] },
    { why: "the placeholder of a dialog's field without a fill of its own, the tertiary text on the panel", text: ".modal-panel :is(input, textarea)", placeholder: true, ink: "var(--tx-3)", on: [PANEL] },
    { why: "the placeholder of a document's editor, the tertiary text on its tx 4%", text: ".art-write", placeholder: true, ink: "var(--tx-3)", on: [mix("var(--tx)", 4)] },
    { why: "the pressed mode of a document, the accent on accent 11% over its tx 4%", text: ".art-mode-btn[aria-pressed='true']", ink: "var(--a)", on: [mix("var(--tx)", 4), mix("var(--a)", 11)] },
    { why: "a conversation's count in its row, a small grey pill: the tertiary text on tx 9%", text: ".mrow-count", ink: "var(--tx-3)", on: [mix("var(--tx)", 9)] },
    { why: "the quiet lines of what Ovel understood, the tertiary text on the box's tx 3%", text: ".understood :is(.understood-text.is-none, .understood-foot, .understood-foot > span)", ink: "var(--tx-3)", on: [mix("var(--tx)", 3)] },
    { why: "the accent of the current item on a dialog's panel", text: ".modal-panel :is(.palette-item.is-active .palette-label)", ink: "var(--a)", on: [PANEL] },
    { why: "a link or a control in the accent, on the ground", text: ".searchfield button, .task-run, .art-link, .linkish, .entry-ball.is-me, .contacts-automated-switch", ink: "var(--a)", on: [] },
    { why: "the route whose list is open in the account menu, the accent on its row's tx 6% over the menu's tx 7%", text: ".acct-route-btn[aria-expanded='true'] .acct-route-label", ink: "var(--a)", on: [mix("var(--tx)", 7), mix("var(--tx)", 6)] },
    { why: "the current route or model in the account menu, the accent on the menu's tx 7%", text: ".acct-route-label, .acct-option", ink: "var(--a)", on: [mix("var(--tx)", 7)] },
    { why: "an option's hint, the tertiary text on a select's menu, 8% of the ink over the ground", text: ".sel-hint", ink: "var(--tx-3)", on: [mix("var(--tx)", 8)] },
    { why: "the time of a finding, the time colour dimmed to 78%", text: ".decision.is-finding .decision-at", ink: mix("var(--a-time)", 78), on: [] },
    { why: "a destructive button, white on the error red", text: ".go.is-danger, .go.is-danger *", ink: "#fff", on: ["#ed113c"] },
    { why: "the remove button of an open artifact, small capitals in tx 55%", text: ".art-drop", ink: mix("var(--tx)", 55), on: [] },
    { why: "the arrow of the selected tree row, the tertiary text on accent 12%", text: ".tree-row.is-selected .tree-twist", ink: "var(--tx-3)", on: [mix("var(--a)", 12)] },
  ];

  // Any colour the page can compute, as the canvas draws it: [r, g, b, a].
  const probe = document.createElement("canvas").getContext("2d", { willReadFrequently: true });
  const rgba = (css) => {
    probe.clearRect(0, 0, 1, 1);
    probe.fillStyle = "#000";
    probe.fillStyle = css;
    probe.fillRect(0, 0, 1, 1);
    const d = probe.getImageData(0, 0, 1, 1).data;
    return [d[0], d[1], d[2], d[3] / 255];
  };
  // A colour as the page computes it: custom properties and mixes resolved.
  const computed = (css) => {
    const el = document.createElement("i");
    el.style.color = css;
    document.documentElement.append(el);
    const out = getComputedStyle(el).color;
    el.remove();
    return rgba(out);
  };
  const over = (top, under) => {
    const a = top[3];
    return [0, 1, 2].map((i) => top[i] * a + under[i] * (1 - a));
  };
  const lin = (c) => {
    const s = c / 255;
    return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  const luminance = ([r, g, b]) => 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
  const ratio = (x, y) => {
    const [l1, l2] = [luminance(x), luminance(y)];
    return (Math.max(l1, l2) + 0.05) / (Math.min(l1, l2) + 0.05);
  };

  const pathOf = (el) => {
    const parts = [];
    for (let e = el; e && parts.length < 3 && e !== document.body; e = e.parentElement) {
      const c = [...e.classList].slice(0, 2).join(".");
      parts.unshift(e.tagName.toLowerCase() + (c ? `.${c}` : ""));
    }
    return parts.join(" > ");
  };
  const opacityOf = (el) => {
    let opacity = 1;
    for (let e = el; e; e = e.parentElement) opacity *= Number(getComputedStyle(e).opacity);
    return opacity;
  };
  // The entry of HELD a text of `el` drawn in `colour` falls under, or -1.
  const heldOf = (el, placeholder, colour, inks) =>
    HELD.findIndex(
      (h, i) =>
        !!h.placeholder === placeholder &&
        el.matches(h.text) &&
        inks[i].every((c, k) => Math.abs(c - colour[k]) <= (k === 3 ? 0.02 : 2)),
    );
  const largeOf = (style) => {
    const size = parseFloat(style.fontSize);
    return size >= 24 || (size >= 18.66 && (Number(style.fontWeight) || 400) >= 700);
  };

  // The rules this check hides and stills by, put in once.
  function install() {
    if (!document.getElementById(MEASURING)) {
      const style = document.createElement("style");
      style.id = MEASURING;
      style.textContent = `
        *, *::before, *::after { transition: none !important; caret-color: transparent !important; }
        .layers .stars, .layers .meteors, .layers .rain, .layers .snowl, .layers .wisps, .layers .flash { visibility: hidden !important; }
        html.${TEXT_HIDDEN} *, html.${TEXT_HIDDEN} *::before, html.${TEXT_HIDDEN} *::after, html.${TEXT_HIDDEN} ::placeholder {
          -webkit-text-fill-color: transparent !important;
          text-shadow: none !important;
          text-decoration-color: transparent !important;
        }
        html.${TEXT_HIDDEN} svg text, html.${TEXT_HIDDEN} svg tspan { fill-opacity: 0 !important; stroke-opacity: 0 !important; }
        html.${SKY_HIDDEN} .layers > :not(.grain) { opacity: 0 !important; }
        html.${FRAME_FLAT} .app *, html.${FRAME_FLAT} .app *::after {
          background: transparent !important;
          border-color: transparent !important;
          box-shadow: none !important;
          outline: none !important;
        }
        html.${FRAME_FLAT} .app svg, html.${FRAME_FLAT} .app img,
        html.${FRAME_FLAT} .app :not(.rail > :not(.id), .col > :not(:empty), .signin-body > :not(.id), .clock)::before { visibility: hidden !important; }
      `;
      document.head.append(style);
    }
  }

  function still() {
    install();
    for (const a of document.getAnimations()) {
      if (a instanceof CSSAnimation && a.animationName === "drift") continue;
      const end = a.effect && a.effect.getComputedTiming().endTime;
      if (typeof end === "number" && Number.isFinite(end)) {
        a.finish();
      } else {
        a.pause();
        a.currentTime = 0;
      }
    }
    return true;
  }

  function cloudsAt(p) {
    for (const a of document.getAnimations()) {
      if (!(a instanceof CSSAnimation) || a.animationName !== "drift") continue;
      const timing = a.effect.getComputedTiming();
      a.pause();
      a.currentTime = -Number(timing.delay || 0) + p * Number(timing.duration);
    }
    return true;
  }

  // Every change but the classes this check sets on the root.
  function changes() {
    if (window[CHANGES] === undefined) {
      window[CHANGES] = 0;
      new MutationObserver((records) => {
        window[CHANGES] += records.filter((r) => !(r.target === document.documentElement && r.attributeName === "class")).length;
      }).observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
    }
    return window[CHANGES];
  }

  const toggle = (cls) => (on) => {
    install();
    document.documentElement.classList.toggle(cls, on);
    return true;
  };

  function flatFrame(on) {
    toggle(TEXT_HIDDEN)(on);
    return toggle(FRAME_FLAT)(on);
  }

  // The visible text of the window: every text node with something to read
  // whose boxes show (inside the window and every clipping box around it,
  // not covered by another element, not transparent), except the text of
  // disabled controls, which need not stand out; then the placeholders of
  // empty fields, their text as wide as it is set on the field's first line.
  function runs() {
    const out = [];
    const inks = HELD.map((h) => computed(h.ink));
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = (node.textContent || "").replace(/\s+/g, " ").trim();
      const el = node.parentElement;
      if (!text || !el || el.closest(".layers, script, style, :disabled, [aria-disabled='true']")) continue;
      const style = getComputedStyle(el);
      if (style.visibility !== "visible") continue;
      const opacity = opacityOf(el);
      if (opacity < 0.05) continue;
      // A box fixed to the window (a flyout beside a scrolling menu) is
      // clipped by none of the boxes around it.
      let clip = { l: 0, t: 0, r: innerWidth, b: innerHeight };
      for (let e = el; e && e !== document.documentElement; e = e.parentElement) {
        const s = getComputedStyle(e);
        if (s.overflowX !== "visible" || s.overflowY !== "visible") {
          const b = e.getBoundingClientRect();
          clip = { l: Math.max(clip.l, b.left), t: Math.max(clip.t, b.top), r: Math.min(clip.r, b.right), b: Math.min(clip.b, b.bottom) };
        }
        if (s.position === "fixed") break;
      }
      const range = document.createRange();
      range.selectNodeContents(node);
      const rects = [];
      for (const r of range.getClientRects()) {
        const l = Math.max(r.left, clip.l);
        const t = Math.max(r.top, clip.t);
        const w = Math.min(r.right, clip.r) - l;
        const h = Math.min(r.bottom, clip.b) - t;
        if (w < 2 || h < 4) continue;
        // Covered by something else (a dialog, a menu) when the top element
        // at its middle is neither the text's element nor inside it.
        const hit = document.elementFromPoint(l + w / 2, t + h / 2);
        if (!hit || !(hit === el || el.contains(hit) || hit.contains(el))) continue;
        rects.push({ x: Math.floor(l), y: Math.floor(t), w: Math.ceil(w), h: Math.ceil(h) });
      }
      if (!rects.length) continue;
      // A drawing's text is painted in its fill, not in its colour.
      const paint = el instanceof SVGElement ? style.fill : style.color;
      if (!paint || paint === "none" || paint.startsWith("url(")) continue;
      const [r, g, b, a] = rgba(paint);
      const colour = [r, g, b, a * opacity];
      out.push({ text: text.slice(0, 60), where: pathOf(el), large: largeOf(style), colour, rects, held: heldOf(el, false, colour, inks) });
    }
    const readable = placeholdersReadable();
    placeholderFields().forEach(({ el, style, left, top, w, h, opacity }, field) => {
      // An engine that cannot tell a placeholder's colour answers the
      // field's own; the window check then reads the colour it draws.
      let colour = null;
      if (readable) {
        const [r, g, b, a] = rgba(getComputedStyle(el, "::placeholder").color);
        colour = [r, g, b, a * opacity];
      }
      out.push({
        text: `placeholder “${el.placeholder.slice(0, 50)}”`,
        where: pathOf(el),
        large: largeOf(style),
        colour,
        rects: [{ x: Math.floor(left), y: Math.floor(top), w: Math.ceil(w), h: Math.ceil(h) }],
        held: colour ? heldOf(el, true, colour, inks) : HELD.findIndex((h) => h.placeholder && el.matches(h.text)),
        field,
      });
    });
    return out;
  }

  // The empty fields whose placeholders show, with the box of the
  // placeholder's first line: its text as wide as it is set, on the field's
  // first line.
  function placeholderFields() {
    const out = [];
    for (const el of document.querySelectorAll("input[placeholder], textarea[placeholder]")) {
      if (!el.placeholder.trim() || el.value || el.disabled || el.closest(".layers") || el.dataset.contrastProbe) continue;
      const style = getComputedStyle(el);
      if (style.visibility !== "visible") continue;
      const opacity = opacityOf(el);
      if (opacity < 0.05) continue;
      const box = el.getBoundingClientRect();
      const size = parseFloat(style.fontSize);
      probe.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
      const left = box.left + parseFloat(style.borderLeftWidth) + parseFloat(style.paddingLeft);
      const top = box.top + parseFloat(style.borderTopWidth) + parseFloat(style.paddingTop);
      const inner = box.right - parseFloat(style.borderRightWidth) - parseFloat(style.paddingRight) - left;
      const w = Math.min(inner, probe.measureText(el.placeholder).width);
      const h = Math.min(size * 1.25, box.bottom - top);
      if (w < 2 || h < 4 || left + w > innerWidth || top + h > innerHeight || left < 0 || top < 0) continue;
      if (document.elementFromPoint(left + w / 2, top + h / 2) !== el) continue;
      out.push({ el, style, left, top, w, h, opacity, inner, size });
    }
    return out;
  }

  // Whether the engine answers a placeholder's own colour: one that cannot
  // answers the field's colour for the placeholder too.
  function placeholdersReadable() {
    const host = document.createElement("div");
    const root = host.attachShadow({ mode: "open" });
    root.innerHTML = '<input placeholder="x">';
    document.body.append(host);
    const input = root.firstChild;
    const readable = getComputedStyle(input, "::placeholder").color !== getComputedStyle(input).color;
    host.remove();
    return readable;
  }

  // Lays over placeholder `field` of runs() a stand-in (`on`) whose
  // placeholder is a row of full blocks, or takes it away: the same field,
  // in the same place of the page, so that every rule of the page gives its
  // placeholder the colour the real one has, and the middle of its blocks is
  // that colour as the engine draws it over the field. Answers the box, in
  // the window, that holds nothing but the blocks' ink.
  function placeholderProbe(field, on) {
    for (const e of document.querySelectorAll("[data-contrast-probe]")) e.remove();
    for (const e of document.querySelectorAll("[data-contrast-probed]")) {
      e.style.visibility = "";
      delete e.dataset.contrastProbed;
    }
    if (!on) return null;
    const f = placeholderFields()[field];
    if (!f) return null;
    const box = f.el.getBoundingClientRect();
    const stand = f.el.cloneNode(false);
    stand.removeAttribute("id");
    stand.removeAttribute("name");
    stand.value = "";
    stand.placeholder = "\u2588".repeat(40);
    stand.dataset.contrastProbe = "1";
    stand.setAttribute("aria-hidden", "true");
    stand.tabIndex = -1;
    stand.style.position = "fixed";
    stand.style.left = `${box.left}px`;
    stand.style.top = `${box.top}px`;
    stand.style.width = `${box.width}px`;
    stand.style.height = `${box.height}px`;
    stand.style.margin = "0";
    stand.style.zIndex = "2147483647";
    f.el.after(stand);
    // A box around it may hold what is fixed to the window (a filter, a
    // transform): move the stand-in by what it lies off the field.
    const at = stand.getBoundingClientRect();
    stand.style.left = `${2 * box.left - at.left}px`;
    stand.style.top = `${2 * box.top - at.top}px`;
    f.el.dataset.contrastProbed = "1";
    f.el.style.visibility = "hidden";
    // The blocks fill the placeholder's line from its top to its bottom; a
    // third of the font's size in from each edge lies inside them.
    const inset = Math.ceil(f.size / 3);
    return { x: Math.ceil(f.left) + inset, y: Math.ceil(f.top) + inset, w: Math.max(1, Math.floor(f.inner) - 2 * inset), h: Math.max(1, Math.floor(f.h) - 2 * inset) };
  }

  // What the engine gives a control the app has not styled: read from
  // controls in a shadow root, where no rule of the page reaches.
  function engineDefaults() {
    const host = document.createElement("div");
    host.style.cssText = "position:fixed;left:-10000px;top:0";
    const root = host.attachShadow({ mode: "open" });
    root.innerHTML = '<button>x</button><input placeholder="x"><textarea placeholder="x"></textarea><select><option>x</option></select>';
    document.body.append(host);
    const [button, input, textarea, select] = root.children;
    const face = (el) => ({ background: getComputedStyle(el).backgroundColor, ink: getComputedStyle(el).color });
    const defaults = {
      button: face(button),
      input: { ...face(input), placeholder: getComputedStyle(input, "::placeholder").color },
      textarea: { ...face(textarea), placeholder: getComputedStyle(textarea, "::placeholder").color },
      select: face(select),
    };
    host.remove();
    return defaults;
  }

  const TEXT_TYPES = new Set(["text", "search", "email", "url", "tel", "password", "number", "date", "time", "datetime-local", ""]);

  // The visible controls that show the engine's own face (its button or
  // field fill), its own ink or its own placeholder colour: each colour of
  // the window is the app's, so a control that shows the engine's is one the
  // app forgot, and reads on some grounds but not on others.
  function faces() {
    const defaults = engineDefaults();
    const out = [];
    for (const el of document.querySelectorAll("button, input, textarea, select")) {
      if (el.closest(".layers") || (el instanceof HTMLInputElement && !TEXT_TYPES.has(el.type) && el.type !== "button" && el.type !== "submit")) continue;
      const box = el.getBoundingClientRect();
      if (box.width < 2 || box.height < 2 || box.right < 0 || box.bottom < 0 || box.left > innerWidth || box.top > innerHeight) continue;
      const style = getComputedStyle(el);
      if (style.visibility !== "visible" || opacityOf(el) < 0.05) continue;
      const kind = el instanceof HTMLInputElement && (el.type === "button" || el.type === "submit") ? "button" : el.tagName.toLowerCase();
      const d = defaults[kind];
      const found = [];
      if (rgba(d.background)[3] > 0 && style.backgroundColor === d.background && style.backgroundImage === "none") found.push("the engine's face");
      if (style.color === d.ink && getComputedStyle(el.parentElement || el).color !== d.ink) found.push("the engine's ink");
      if (d.placeholder && el.placeholder && getComputedStyle(el, "::placeholder").color === d.placeholder) found.push("the engine's placeholder colour");
      if (found.length) out.push({ where: pathOf(el), text: (el.textContent || el.placeholder || el.getAttribute("aria-label") || "").trim().slice(0, 40), found });
    }
    return out;
  }

  function held() {
    const bg = computed("var(--bg)");
    return HELD.map((h) => {
      let ground = bg;
      for (const layer of h.on) ground = over(computed(layer), ground);
      return { why: h.why, text: h.text, placeholder: !!h.placeholder, part: ratio(over(computed(h.ink), ground), ground) };
    });
  }

  const CELL = 4;

  // The cells of 4 by 4 pixels of each run's boxes that its glyphs are
  // drawn in: those holding a pixel in which `shown`, an RGBA capture of the
  // window with its text, differs from `hidden`, the same window with its
  // text transparent, by 16 or more in a channel. A line's box also holds
  // the space above and below its letters, which may lie on a badge's ring
  // or a fill's edge that no letter touches, and which box that is changes
  // with the fonts of the machine. Each run's cells come as a flat list of
  // their top left corners; none when its glyphs cannot be told from its
  // ground at all.
  function glyphCells(shown, hidden, width, height, list) {
    return list.map((run) => {
      const cells = [];
      for (const r of run.rects) {
        const bottom = Math.min(r.y + r.h, height);
        const right = Math.min(r.x + r.w, width);
        for (let y0 = r.y; y0 < bottom; y0 += CELL) {
          for (let x0 = r.x; x0 < right; x0 += CELL) {
            let inked = false;
            for (let y = y0; !inked && y < Math.min(y0 + CELL, bottom); y++) {
              for (let x = x0; x < Math.min(x0 + CELL, right); x++) {
                const i = (y * width + x) * 4;
                if (Math.max(Math.abs(shown[i] - hidden[i]), Math.abs(shown[i + 1] - hidden[i + 1]), Math.abs(shown[i + 2] - hidden[i + 2])) >= 16) {
                  inked = true;
                  break;
                }
              }
            }
            if (inked) cells.push(x0, y0);
          }
        }
      }
      return cells;
    });
  }

  // What each run reads at over `px`, an RGBA capture of the window without
  // its text. The ground is read in cells of 4 by 4 pixels, each by its
  // mean: the eye does not see the grain's single pixels, but it does see a
  // glow or a cloud's edge across a line. Only the cells its glyphs are
  // drawn in count (`run.cells`, see glyphCells), or every cell of its boxes
  // when it has none. The run's colour, with its alpha, is laid over each
  // cell, and the run reads as the ratio that 95% of its cells meet. Ratios
  // are counted in steps of 0.01 rather than sorted: a long line covers
  // thousands of cells.
  function ratios(px, width, height, list) {
    const LIN = Float64Array.from({ length: 257 }, (_, c) => lin(Math.min(c, 255)));
    // A text's colour laid over the ground falls between steps.
    const l = (c) => {
      const i = Math.floor(c);
      return LIN[i] + (LIN[i + 1] - LIN[i]) * (c - i);
    };
    const STEPS = 2101;
    const counts = new Uint32Array(STEPS);
    return list.map((run) => {
      const [fr, fg, fb, fa] = run.colour;
      const corners = [];
      if (run.cells && run.cells.length) corners.push(...run.cells);
      else {
        for (const r of run.rects) {
          for (let y0 = r.y; y0 < Math.min(r.y + r.h, height); y0 += CELL) {
            for (let x0 = r.x; x0 < Math.min(r.x + r.w, width); x0 += CELL) corners.push(x0, y0);
          }
        }
      }
      // A cell ends at the edge of the box it was cut from.
      const edgeOf = (x0, y0) => {
        const r = run.rects.find((b) => x0 >= b.x && x0 < b.x + b.w && y0 >= b.y && y0 < b.y + b.h) || run.rects[0];
        return [Math.min(x0 + CELL, r.x + r.w, width), Math.min(y0 + CELL, r.y + r.h, height)];
      };
      counts.fill(0);
      let n = 0;
      for (let c = 0; c < corners.length; c += 2) {
        const [x0, y0] = [corners[c], corners[c + 1]];
        const [right, bottom] = edgeOf(x0, y0);
        let br = 0;
        let bg = 0;
        let bb = 0;
        let k = 0;
        for (let y = y0; y < bottom; y++) {
          for (let x = x0; x < right; x++) {
            const i = (y * width + x) * 4;
            br += px[i];
            bg += px[i + 1];
            bb += px[i + 2];
            k++;
          }
        }
        if (!k) continue;
        br /= k;
        bg /= k;
        bb /= k;
        const ground = 0.2126 * l(br) + 0.7152 * l(bg) + 0.0722 * l(bb);
        const ink = 0.2126 * l(fr * fa + br * (1 - fa)) + 0.7152 * l(fg * fa + bg * (1 - fa)) + 0.0722 * l(fb * fa + bb * (1 - fa));
        counts[Math.min(STEPS - 1, Math.floor(((Math.max(ground, ink) + 0.05) / (Math.min(ground, ink) + 0.05) - 1) * 100))]++;
        n++;
      }
      if (!n) return Infinity;
      const below = Math.floor(n * 0.05);
      let seen = 0;
      for (let k = 0; k < STEPS; k++) {
        seen += counts[k];
        if (seen > below) return 1 + (k + 0.5) / 100;
      }
      return 21;
    });
  }

  return { still, cloudsAt, changes, hideText: toggle(TEXT_HIDDEN), hideSky: toggle(SKY_HIDDEN), flatFrame, runs, faces, held, glyphCells, ratios, placeholderProbe };
})
