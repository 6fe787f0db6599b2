import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { Markdown, StreamingMarkdown, streamBlocks } from "../../src/components/Markdown";
import type { StreamEvent } from "../../src/ipc/chat";
import {
  conversationTitle,
  decodeTurn,
  encodeTurn,
  foldEvent,
  isBlank,
  memoryLine,
  modelMessages,
  newConversationId,
  newRunId,
  readLine,
  readSources,
  splitFlow,
  threadOf,
  workSummary,
  type ToolRecord,
  type Turn,
} from "../../src/views/chat/turns";

const tool = (name: string, over: Partial<ToolRecord> = {}): ToolRecord => ({ name, summary: `did ${name}`, ok: true, sources: [], ...over });
const fold = (events: StreamEvent[]) => events.reduce<Turn>((t, e) => foldEvent(t, e, 1000, 1234.6), { role: "assistant", text: "" });

describe("folding the stream", () => {
  it("splits tokens around a tool into work and message; toolStart changes nothing; done sets ms", () => {
    const t = fold([
      { event: "token", data: { text: "a" } },
      { event: "toolStart", data: { name: "read_mail" } },
      { event: "toolDone", data: { name: "mcp__ovel__read_mail", summary: "3 messages", ok: true } },
      { event: "token", data: { text: "b" } },
      { event: "token", data: { text: "c" } },
      { event: "done", data: { tokens: 3 } },
    ]);
    expect(t.text).toBe("abc");
    expect(t.ms).toBe(235);
    const { work, message } = splitFlow(t);
    expect(work.map((f) => f.kind)).toEqual(["text", "tool"]);
    expect(message).toEqual([{ kind: "text", text: "bc" }]);
    expect(workSummary(t.tools!)).toBe("Read your mail");
    expect(fold([{ event: "toolStart", data: {} }])).toEqual({ role: "assistant", text: "" });
  });

  it("an error replaces what streamed", () => {
    const t = fold([
      { event: "token", data: { text: "half an ans" } },
      { event: "error", data: { message: "The model stopped." } },
    ]);
    expect(t).toMatchObject({ text: "The model stopped.", error: true });
  });
});

describe("model messages", () => {
  it("carries the trimmed prompt, tool notes, error notes only, steering, and the new message last", () => {
    const turns: Turn[] = [
      { role: "user", text: " Hi " },
      {
        role: "assistant",
        text: "Done",
        tools: [tool("a"), tool("x", { ok: false, summary: "s" })],
        flow: [{ kind: "text", text: "Done" }, { kind: "steer", text: "shorter" }],
      },
      { role: "user", text: "Again" },
      { role: "assistant", text: "boom", error: true, tools: [tool("b")] },
      { role: "assistant", text: "  " },
    ];
    expect(modelMessages("  Be kind.\n", turns, "Now")).toEqual([
      { role: "system", content: "Be kind." },
      { role: "user", content: "Hi" },
      { role: "assistant", content: "Done\n\n[tools you used this turn:\n- a: did a\n- x (failed): s\n]" },
      { role: "user", content: "shorter" },
      { role: "user", content: "Again" },
      { role: "assistant", content: "[tools you used this turn:\n- b: did b\n]" },
      { role: "user", content: "Now" },
    ]);
    expect(modelMessages(" ", [], "x")).toEqual([{ role: "user", content: "x" }]);
  });

  it("makes ids with and without a UUID source", () => {
    expect(newRunId({}, 1700000000000)).toMatch(/^run-1700000000000-[0-9a-z]+$/);
    expect(newRunId({ randomUUID: () => "u" })).toBe("u");
    const id = newConversationId({ getRandomValues: <T,>(b: T) => b } as unknown as Crypto);
    expect(id).toBe("00000000-0000-4000-8000-000000000000");
  });
});

describe("saved conversations", () => {
  const long = "x".repeat(72);
  it.each([
    [[{ role: "user", text: "\n  \nHello\nworld" }], "Hello"],
    [[{ role: "user", text: long }], long],
    [[{ role: "user", text: `${"y".repeat(71)} z` }], `${"y".repeat(71)}…`],
    [[{ role: "user", text: long + "z" }], `${long}…`],
    [[{ role: "assistant", text: "Hi" }], "New conversation"],
    [[{ role: "user", text: "   " }], "New conversation"],
  ] as [Turn[], string][])("title %#", (turns, title) => expect(conversationTitle(turns)).toBe(title));

  it("encodes tools with a flow as an object, without one as an array, none as null, and reads them back", () => {
    const flowOnly: Turn = { role: "assistant", text: "a", flow: [{ kind: "text", text: "a" }] };
    const e1 = encodeTurn(flowOnly);
    expect(JSON.parse(e1.tools!)).toEqual({ trail: [], flow: [{ kind: "text", text: "a" }] });
    expect(decodeTurn(e1)).toEqual(flowOnly);

    const cloud: Turn = { role: "assistant", text: "b", model: "ovel", ms: 12, tools: [tool("t")], proposals: [{ kind: "update", target: "Plan" }] };
    const e2 = encodeTurn(cloud);
    expect(JSON.parse(e2.tools!)).toEqual([tool("t")]);
    expect(decodeTurn(e2)).toEqual(cloud);

    expect(encodeTurn({ role: "user", text: "q", startedAt: 5 })).toEqual({
      role: "user", text: "q", model: null, ms: null, tools: null, proposals: null, error: false, stopped: false,
    });
  });

  it("reads odd stored turns leniently", () => {
    const stored = { role: "system", text: "x", model: "", ms: null, tools: "{not json", proposals: '{"a":1}', error: false, stopped: true };
    expect(decodeTurn(stored)).toEqual({ role: "assistant", text: "x", stopped: true });
  });

  it("saves with the start time as both stamps and no turn count", () => {
    expect(threadOf("c1", "acc", "ovel", "2026-03-14T09:00:00.000Z", [{ role: "user", text: "Hi" }])).toEqual({
      id: "c1", account: "acc", agentId: "ovel", title: "Hi", createdAt: "2026-03-14T09:00:00.000Z", updatedAt: "2026-03-14T09:00:00.000Z", turns: 0,
    });
  });
});

describe("how a turn reads", () => {
  it("summarises the work", () => {
    expect(workSummary([tool("mcp__ovel__read_mail"), tool("search_mail"), tool("frob"), tool("now")])).toBe("Read your mail, ran frob and checked the date");
    expect(workSummary([])).toBe("No steps");
  });

  it("counts what was read without repeats, and the memory line", () => {
    const src = (kind: string, id: string, label = id) => ({ kind, id, label });
    const tools = [
      tool("a", { sources: [src("message", "m1"), src("chain", "c1"), src("chain", "c2")] }),
      tool("b", { sources: [src("web", "https://a"), src("chain", "c1"), src("chain", "c3"), src("web", "", "B"), src("web", "", "B")] }),
    ];
    expect(readLine(readSources(tools))).toBe("Ovel read 1 message, 3 conversations and 2 web pages");
    expect(readLine([src("gadget", "g")])).toBe("Ovel read 1 gadget");
    expect(memoryLine([tool("remember", { ok: false, summary: "too long" })])).toBe("Not saved — too long");
    expect(memoryLine([tool("remember", { ok: false }), tool("remember")])).toBe("Saved to your memory.");
    expect(memoryLine([tool("now")])).toBeNull();
  });
});

describe("blank text", () => {
  // Whatever trimming removes, including the Unicode spaces a model may send.
  it.each([
    ["", true],
    [" \t\r\n", true],
    ["\u00a0\u2028\u3000\ufeff", true],
    ["\u200b", false],
    ["  a  ", false],
  ])("%j", (text, blank) => expect(isBlank(text)).toBe(blank));
});

describe("Markdown", () => {
  it("shows links as text with their target, wraps tables, and shows raw HTML as text", () => {
    const { container } = render(
      <Markdown
        text={"[a](https://b) [me](mailto:x@y.z) [x@y.z](mailto:x@y.z) https://c.d [j](javascript:alert(1))\n\n| h |\n|---|\n| v |\n\n<img src=x onerror=alert(1)> ~~s~~"}
      />,
    );
    expect(container.querySelector("a")).toBeNull();
    expect(container.querySelector("img")).toBeNull();
    expect(container.querySelector("p")!.textContent).toBe("a (https://b) me (x@y.z) x@y.z https://c.d j");
    expect(container.querySelector(".md-tablewrap > table td")!.textContent).toBe("v");
    expect(container.textContent).toContain("<img src=x onerror=alert(1)>");
    expect(container.querySelector("del")!.textContent).toBe("s");
  });
});

describe("streaming blocks", () => {
  it.each([
    ["a\n\nb", ["a", "b"]],
    ["a\n\n\n\nb\n\n", ["a", "b"]],
    ["a\r\n\r\nb\r\n", ["a", "b"]],
    ["```\nx\n\ny\n```\n\nz", ["```\nx\n\ny\n```", "z"]],
    ["one", ["one"]],
    // Kept together: a loose list, an item's second paragraph, indented code with a blank line.
    ["- a\n\n- b\n\nafter", ["- a\n\n- b", "after"]],
    ["1. a\n\n   more\n\n2. b", ["1. a\n\n   more\n\n2. b"]],
    ["p\n\n    x\n\n    y\n\nq", ["p\n\n    x\n\n    y", "q"]],
    ["para\n- item\n\n- next", ["para\n- item\n\n- next"]],
  ])("%j", (text, blocks) => expect(streamBlocks(text)).toEqual(blocks));

  // Element names and text, without the block wrappers and the line breaks between blocks.
  const shape = (el: Element) =>
    [...el.querySelectorAll("*")]
      .filter((e) => e.tagName !== "DIV" || e.className === "md-tablewrap")
      .map((e) => e.tagName)
      .join(" ") +
    "|" +
    el.textContent!.replace(/\n/g, "");

  it("draws a text that arrived piece by piece as the whole text drawn at once", () => {
    const text =
      "# Title\n\nA *para*graph with `code` and [a](https://b).\n\n- one\n- two\n\n- three, loose\n\n" +
      "  still three\n\n```js\nlet x = 1;\n\nx++;\n```\n\n| h | i |\n|---|---|\n| v | w |\n\n" +
      "> quoted\n\n1. first\n2. second\n\nclosing ~~words~~ https://c.d";
    const whole = render(<Markdown text={text} />).container;
    const { container, rerender } = render(<StreamingMarkdown text="" />);
    for (let n = 1; n <= text.length; n += 3) rerender(<StreamingMarkdown text={text.slice(0, n)} />);
    rerender(<StreamingMarkdown text={text} done />);
    expect(shape(container)).toBe(shape(whole));
  });

  // Every prefix of each text, as it would stand after some frame, drawn
  // block by block must read as that prefix drawn at once.
  it.each([
    "para one\n\n- a\n- b\n\n- c loose\n\n  more of c\n\n3. x\n4. y\n\n10) z\n\n* other list\n\nafter",
    "```\nx\n\n\ny\n```\n\n~~~~\n```\n\n~~~\n~~~~\n\n- in a list\n\n  ```\n  a\n\n  b\n  ```\n\nend",
    "| a | b |\n|:-|-:|\n| **c** | d |\n\n| e |\n|---|\n\ntext right after\n| f |\n|---|",
    "**bold across\nlines** and *it*\n\n_a_b_ `co\nde` ~~gone~~\n\nTitle\n=====\n\n> quote\nlazy line\n>\n> more\n\n---\n\n-\n\n--",
    "text\n- item after a paragraph\n\n    indented code\n\n    more code\n\n<b>raw</b>\n\n  two-space start\n\n\tx",
  ])("keeps each prefix of %j as drawn whole", (text) => {
    const { container, rerender } = render(<StreamingMarkdown text="" />);
    const at = render(<Markdown text="" />);
    for (let n = 1; n <= text.length; n++) {
      rerender(<StreamingMarkdown text={text.slice(0, n)} />);
      at.rerender(<Markdown text={text.slice(0, n)} />);
      expect(shape(container), JSON.stringify(text.slice(0, n))).toBe(shape(at.container));
    }
  });

  it("draws a finished text with link definitions whole", () => {
    const { container, rerender } = render(<StreamingMarkdown text="See [the site][s]." />);
    rerender(<StreamingMarkdown text={"See [the site][s].\n\n[s]: https://e.example"} done />);
    expect(container.textContent).toBe("See the site (https://e.example).");
  });
});
