// What the frame shares with every view beside the values of its route
// table: the state holders it makes once (session, identity, roster,
// workspace, reader), the derived account keys and routes, and the actions
// that move between views and open the dialogs.
import { createContext, useContext } from "react";
import type { Agent } from "../agents/model";
import type { Roster } from "../agents/useRoster";
import type { Workspace } from "../hooks/useWorkspace";
import type { Route } from "../ipc/commands";
import type { LocalIdentity } from "../ipc/session";
import type { ReaderState } from "../setup/useReader";
import type { SessionState } from "../session/useSession";
import type { AiRouting, LocalModels } from "./routing";

export interface FrameApi {
  view: string;
  show: (view: string) => void;
  session: SessionState;
  identity: LocalIdentity;
  roster: Roster;
  /** The roster in roster order. */
  agents: readonly Agent[];
  activeAgent: Agent;
  setActiveAgent: (id: string) => void;
  workspace: Workspace;
  reader: ReaderState;
  models: LocalModels;
  routing: AiRouting;
  /** The cloud organisation when signed in, else the index's account. */
  accountKey: string | null;
  /** The index's mail account, else the account key. */
  mailAccountKey: string | null;
  ownerAddresses: readonly string[];
  chatRoute: Route;
  chatRemoteModel: string | null;
  agentsRoute: Route;
  agentsRemoteModel: string | null;
  /** The local model server answered and a model is chosen. */
  canStart: boolean;
  weather: string;
  place: string | null;
  openSettings: (section?: string | null) => void;
  openIntegrations: (section?: string | null) => void;
}

export const FrameContext = createContext<FrameApi | null>(null);

export function useFrame(): FrameApi {
  const frame = useContext(FrameContext);
  if (!frame) throw new Error("useFrame outside the frame");
  return frame;
}

export const useSession = () => useFrame().session;
export const useIdentity = () => useFrame().identity;
export const useAgents = () => useFrame().roster;
