// The Agents page's pure rules.
import { describe, expect, it } from "vitest";
import { BUILTIN_AGENT, type Agent, type Registry } from "../../src/agents/model";
import { agentFacts, canSave, modelAfterRoute, nameClashes } from "../../src/views/agents/agents";

const registry = (over: Partial<Registry> = {}): Registry => ({
  account: "org-1",
  tier: "corpus",
  route: "default",
  depth: 1,
  parentId: null,
  createdBy: "person",
  approvedAt: null,
  canCreateAgents: false,
  isChiefOfStaff: false,
  ...over,
});
const agent = (over: Partial<Agent> = {}): Agent => ({
  id: "a1",
  name: "Scout",
  role: "Finds leads",
  prompt: "",
  model: null,
  builtin: false,
  createdAt: "2026-03-01T00:00:00Z",
  ...over,
});

describe("facts", () => {
  it.each([
    [
      "a registry agent with everything",
      agent({ model: "claude-sonnet-5-5", registry: registry({ tier: "reach", route: "claude", canCreateAgents: true, createdBy: "ovel" }) }),
      2,
      "Mail and the web · Claude · Sonnet 5.5 · can hire · made by Ovel · 2 open",
    ],
    ["a registry agent on the app default", agent({ registry: registry() }), 0, "Mail only · App default"],
    ["other models by name", agent({ model: "gpt-6-luna", registry: registry({ route: "openai" }) }), 0, "Mail only · OpenAI · gpt-6-luna"],
    ["a local agent's own model", agent({ model: "qwen3:8b" }), 0, "qwen3:8b"],
    ["the fallback model", agent(), 1, "llama3 · 1 open"],
  ])("%s", (_name, a, open, want) => {
    expect(agentFacts(a, "llama3", open).join(" · ")).toBe(want);
  });

  it("says no model without one", () => {
    expect(agentFacts(agent(), null, 0)).toEqual(["no model"]);
  });
});

describe("the editor", () => {
  const list = [BUILTIN_AGENT, agent()];
  it.each([
    [" scout ", "new", true],
    ["SCOUT", "new", true],
    ["Scout", "a1", false],
    ["Scouts", "new", false],
    ["  ", "new", false],
  ])("%j for agent %s clashes: %s", (name, id, want) => {
    expect(nameClashes(list, { id, name })).toBe(want);
  });

  it.each([
    ["a new agent with a name and a job", agent({ id: "new", name: "Closer", role: "Closes" }), true],
    ["a new agent without a job", agent({ id: "new", name: "Closer", role: "  " }), false],
    ["an existing agent without a job", agent({ role: "" }), true],
    ["a blank name", agent({ id: "new", name: " ", role: "x" }), false],
    ["a clashing name", agent({ id: "new", name: "ovel", role: "x" }), false],
  ])("%s can be saved: %s", (_name, draft, want) => {
    expect(canSave(list, draft)).toBe(want);
  });

  it.each([
    ["Claude to OpenAI clears a Claude model", "claude-sonnet-5-5", "openai", "local", null],
    ["the app default keeps a model that fits the app's route", "claude-sonnet-5-5", "default", "claude", "claude-sonnet-5-5"],
    ["the app default clears one that does not", "claude-sonnet-5-5", "default", "local", null],
    ["Ovel keeps no model", "qwen3:8b", "ovel", "local", null],
    ["a local model stays local", "qwen3:8b", "local", "claude", "qwen3:8b"],
  ] as const)("%s", (_name, model, route, app, want) => {
    expect(modelAfterRoute(model, route, app)).toBe(want);
  });
});
