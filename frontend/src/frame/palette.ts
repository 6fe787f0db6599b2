// The command palette's commands and how a query finds them.
import type { NavItem } from "../components/NavList";

export interface PaletteCommand {
  id: string;
  label: string;
  group: string;
  hint?: string;
  keywords?: string;
  active?: boolean;
  run: () => void;
}

export interface PaletteAgent {
  id: string;
  name: string;
  role: string;
}

export interface PaletteInputs {
  rail: readonly NavItem[];
  view: string;
  /** Open set-up steps while the page is out of the rail; 0 otherwise. */
  dismissedSteps: number;
  localOnly: boolean;
  /** In roster order. */
  agents: readonly PaletteAgent[];
  /** The agent the chat view shows, when the chat view is shown. */
  chatAgentId: string | null;
  localModels: readonly string[];
  chosenModel: string | null;
  show: (view: string) => void;
  newTask: () => void;
  newArtifact: (kind: "canvas" | "doc") => void;
  newAgent: () => void;
  chatWith: (agentId: string) => void;
  chooseModel: (name: string) => void;
}

export function paletteCommands(i: PaletteInputs): PaletteCommand[] {
  const out: PaletteCommand[] = i.rail.map((item) => ({
    id: `view:${item.id}`,
    label: item.label,
    group: "Go to",
    keywords: item.id,
    active: item.id === i.view,
    run: () => i.show(item.id),
  }));
  if (i.dismissedSteps > 0) {
    out.push({
      id: "setup",
      label: "Set up",
      group: "Go to",
      hint: `${i.dismissedSteps} still to do`,
      keywords: "setup folder model mailbox ollama onboarding first run",
      run: () => i.show("setup"),
    });
  }
  if (!i.localOnly) {
    out.push({ id: "new:task", label: "New task", group: "Make", keywords: "add todo owe assign deadline priority", run: i.newTask });
  }
  out.push(
    {
      id: "new:board",
      label: "New board",
      group: "Make",
      keywords: "canvas draw whiteboard figjam sketch diagram artifact",
      run: () => i.newArtifact("canvas"),
    },
    {
      id: "new:doc",
      label: "New doc",
      group: "Make",
      keywords: "document write markdown notes artifact",
      run: () => i.newArtifact("doc"),
    },
    { id: "new:agent", label: "New agent", group: "Make", keywords: "create prompt persona custom", run: i.newAgent },
  );
  for (const a of i.agents) {
    out.push({
      id: `chat:${a.id}`,
      label: `Chat with ${a.name}`,
      group: "Agents",
      hint: a.role || undefined,
      keywords: `${a.name} ask talk message`,
      active: a.id === i.chatAgentId,
      run: () => i.chatWith(a.id),
    });
  }
  for (const name of i.localModels) {
    const current = name === i.chosenModel;
    out.push({
      id: `model:${name}`,
      label: name,
      group: "Run on",
      hint: current ? "current" : undefined,
      keywords: "model ollama switch local",
      active: current,
      run: () => i.chooseModel(name),
    });
  }
  return out;
}

/** Commands whose text holds every word of the query; all of them for an empty query. */
export function matchCommands(commands: readonly PaletteCommand[], query: string): PaletteCommand[] {
  const words = query.trim().toLowerCase().split(/\s+/).filter(Boolean);
  if (words.length === 0) return [...commands];
  return commands.filter((c) => {
    const text = [c.label, c.group, c.hint ?? "", c.keywords ?? ""].join(" ").toLowerCase();
    return words.every((w) => text.includes(w));
  });
}

/** Matches grouped by group name, the groups in the order they first occur. */
export function groupCommands(commands: readonly PaletteCommand[]): Array<{ group: string; commands: PaletteCommand[] }> {
  const groups = new Map<string, PaletteCommand[]>();
  for (const c of commands) {
    const list = groups.get(c.group);
    if (list) list.push(c);
    else groups.set(c.group, [c]);
  }
  return [...groups].map(([group, list]) => ({ group, commands: list }));
}

export const nothingMatches = (query: string) => `Nothing matches “${query.trim()}”.`;
