// Run with LANG=en_GB and TZ=Europe/London (see package.json).
import { describe, expect, it } from "vitest";
import { readLead } from "../../src/views/suggested/EvidencePage";

describe("how the read panel opens", () => {
  const finding = { at: "2026-03-10T09:00:00Z", source: "system", verdict: "open" };
  const later = { at: "2026-03-12T16:11:00Z", source: "system", verdict: "open" };
  const ruling = { at: "2026-03-13T09:00:00Z", source: "person", verdict: "open" };
  it.each([
    ["read, with its model", { extractedAt: "2026-03-12T10:00:00Z", extractedModel: "qwen3:8b" }, [finding], "Ovel last read this conversation on 12 Mar, 10:00, using qwen3:8b."],
    ["read with too little to go on", { extractedAt: "2026-03-12T10:00:00Z", extractedModel: "(starved)" }, [finding], "Ovel last read this conversation on 12 Mar, 10:00."],
    [
      "regrouped by new mail since",
      { extractedAt: null, extractedThroughAt: "2026-03-12T09:00:00Z" },
      [finding, later, ruling],
      "Ovel read this conversation on 12 Mar, 16:11, before new mail regrouped its messages: the record of that reading stayed with the conversation as it was grouped then.",
    ],
    [
      "regrouped, the finding undated",
      { extractedAt: null },
      [{ source: "system", verdict: "open" }],
      "Ovel read this conversation, before new mail regrouped its messages: the record of that reading stayed with the conversation as it was grouped then.",
    ],
    ["never found by a reading", { extractedAt: null }, [ruling], "Ovel has no record of reading this conversation."],
  ])("%s", (_, chain, decisions, lead) => expect(readLead(chain, decisions)).toBe(lead));
});
