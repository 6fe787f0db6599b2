import { describe, expect, it } from "vitest";
import { factSentence } from "../../src/facts/sentences";

describe("the sentence of a fact", () => {
  it.each([
    ["launched", null, "opened Ovel"],
    ["synced", "classified", "sorted new mail into work and noise"],
    ["synced", "rescued", "saved message text before the server purged it"],
    ["synced", "something", "checked for new mail"],
    ["synced", null, "checked for new mail"],
    ["triaged", "date", "dropped a claim — it invented a deadline"],
    ["triaged", "shape", "dropped a claim — the answer arrived malformed"],
    ["triaged", "whatever", "read conversations for what is owed"],
    ["triaged", "toString", "read conversations for what is owed"],
    ["model_called", "route_default", "asked the default model"],
    ["model_called", "llama3.1:8b", "asked llama3.1:8b"],
    ["model_called", null, "asked a model"],
    ["model_failed", "unreadable", "a model answered in a shape Ovel could not read"],
    ["model_failed", "truncated", "a prompt was cut short before the model saw it"],
    ["model_failed", "timeout", "a model call failed — timeout"],
    ["model_failed", null, "a model call failed — unknown"],
    ["command_failed", undefined, "something failed — unknown"],
    ["viewed", "mail", "opened mail"],
    ["viewed", null, "opened a page"],
    ["ruled", "done", "you marked something done"],
    ["ruled", null, "you marked something"],
    ["update", null, "update —"],
    ["update", "installed 1.2.0", "update — installed 1.2.0"],
    ["contended", null, "waited for the local index"],
    ["exported", "otel", "exported · otel"],
    ["exported", null, "exported"],
  ])("%s with %j reads %j", (event, name, sentence) => {
    expect(factSentence(event, name)).toBe(sentence);
  });
});
