// The rules of the one frame that shows mail HTML, and the senders whose
// images always load.
import { act, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { ConversationSummary, readChain } from "../../src/components/ConversationSummary";
import { SUMMARY } from "../../src/components/mailTexts";
import { alwaysLoadFrom, imagesAlwaysFrom, stopLoadingFrom, useImagesAlways } from "../../src/lib/imagesAlways";
import { classifyHtml, frameDocument } from "../../src/lib/mailHtml";
import { FakeShell, settle } from "./fakeShell";

describe("classifying a message's HTML", () => {
  it.each([
    ["plain text", "Hi Ada,\n\nsee you at 3 < 4 > 2", { rich: false, plain: true, remoteImages: false }],
    ["a paragraph", "<p>Hi <b>Ada</b></p>", { rich: false, plain: false, remoteImages: false }],
    ["a table", "<TABLE><tr><td>x</td></tr></TABLE>", { rich: true, plain: false, remoteImages: false }],
    ["a style attribute", '<div style ="color:red">x</div>', { rich: true, plain: false, remoteImages: false }],
    ["a bgcolor", "<td bgcolor=#fff>x</td>", { rich: true, plain: false, remoteImages: false }],
    ["a word that only starts like a tag", "<tablet>x</tablet>", { rich: false, plain: false, remoteImages: false }],
    ["an inline image", '<img src="data:image/png;base64,AAAA">', { rich: true, plain: false, remoteImages: false }],
    ["a web image", "<img alt=x src='https://t.example/p.gif'>", { rich: true, plain: false, remoteImages: true }],
    ["a web image in upper case", '<IMG SRC="HTTP://t.example/p.gif">', { rich: true, plain: false, remoteImages: true }],
    ["only a CSS background", '<div style="background:url( \'https://t.example/bg.png\')">x</div>', { rich: true, plain: false, remoteImages: true }],
    ["a link to an image", '<a href="https://t.example/p.gif">see</a>', { rich: false, plain: false, remoteImages: false }],
  ])("%s", (_, html, kind) => expect(classifyHtml(html)).toEqual(kind));

  it("builds a document that keeps the message unchanged and lifts only the image block", () => {
    const html = '<p onclick="x()">Hi</p><img src="https://t.example/p.gif">';
    const blocked = frameDocument(html, classifyHtml(html), false);
    expect(blocked).toContain(`<body>${html}</body>`);
    expect(blocked).toContain(
      `content="default-src 'none'; img-src data:; style-src 'unsafe-inline'; font-src data:; form-action 'none'; base-uri 'none'"`,
    );
    expect(blocked).toContain('<meta name="referrer" content="no-referrer">');
    expect(frameDocument(html, classifyHtml(html), true)).toContain("img-src data: https: http:;");
    // Plain text keeps its line breaks in the system font; a rich message keeps its own font.
    const plain = frameDocument("a\nb", classifyHtml("a\nb"), false);
    expect(plain).toContain("white-space:pre-wrap");
    expect(plain).toContain("font-size:15px;line-height:1.65");
    expect(frameDocument("<table></table>", classifyHtml("<table></table>"), false)).not.toContain("font-size:15px");
  });
});

describe("images always from a sender", () => {
  it("keeps addresses trimmed and lower-cased, under the key with the prefix twice", () => {
    const { result } = renderHook(() => useImagesAlways("ana@example.com"));
    expect(result.current).toBe(false);
    act(() => alwaysLoadFrom("  Ana@Example.COM "));
    expect(result.current).toBe(true);
    expect(JSON.parse(localStorage.getItem("ovel.ovel.mail.imagesAlwaysFrom")!)).toEqual(["ana@example.com"]);
    act(() => alwaysLoadFrom("ana@example.com"));
    expect(imagesAlwaysFrom()).toEqual(["ana@example.com"]);
    act(() => stopLoadingFrom("ANA@example.com"));
    expect(result.current).toBe(false);
    expect(imagesAlwaysFrom()).toEqual([]);
  });

  it("reads anything but a list of texts as empty", () => {
    localStorage.setItem("ovel.ovel.mail.imagesAlwaysFrom", '{"ana@example.com":true}');
    expect(imagesAlwaysFrom()).toEqual([]);
    localStorage.setItem("ovel.ovel.mail.imagesAlwaysFrom", '[" B@x.org", 7, "b@x.org", ""]');
    expect(imagesAlwaysFrom()).toEqual(["b@x.org"]);
  });
});

describe("reading a conversation chain", () => {
  it.each([
    [null, null],
    [[{ id: "c" }], null],
    [{ title: "x" }, null],
    [{ id: "c", messageCount: "2", summary: 5 }, { id: "c", title: null, summary: null, summaryModel: null, messageCount: 0, pendingMessages: 0 }],
  ])("%j", (answer, chain) => {
    const read = readChain(answer);
    if (chain === null) expect(read).toBeNull();
    else expect(read).toMatchObject(chain);
  });
});

describe("deleting a conversation from this computer", () => {
  // Without the cloud no server keeps a copy, so the dialog must not promise one.
  it.each([
    ["with the cloud", false, SUMMARY.confirmWhy],
    ["local-only", true, SUMMARY.confirmWhyLocal],
  ])("%s, the dialog says where the mail can come back from", async (_, localOnly, why) => {
    new FakeShell().on("index_chain_of", { id: "c1", title: "Budget", messageCount: 3, pendingMessages: 0 });
    render(<ConversationSummary messageId="m1" onForgotten={() => {}} localOnly={localOnly} />);
    await act(() => settle());
    fireEvent.click(screen.getByRole("button", { name: SUMMARY.delete }));
    expect(screen.getByText(why)).toBeTruthy();
    expect(screen.queryByText(localOnly ? SUMMARY.confirmWhy : SUMMARY.confirmWhyLocal)).toBeNull();
  });
});
