// What is the founder's beyond this window: the computers signed in to Ovel
// as them with the syncing of what Ovel writes between them, and the e-mail
// addresses that count as theirs.
import { invoke } from "./client";

export interface Device {
  id: string;
  name: string;
  thisDevice: boolean;
  platform: string;
  appVersion: string;
  lastSeenAt: string | null;
}

export interface DeviceList {
  devices: Device[];
}

export interface SyncPass {
  at: string;
  trouble: string | null;
  paid: boolean;
  pushed: number;
  pulled: number;
  stale: number;
  refused: number;
  more: boolean;
}

export interface SyncStatus {
  last: SyncPass | null;
  received: Array<{ kind: string; count: number }>;
}

export interface OwnerAddresses {
  signedIn: string[];
  connected: string[];
  aliases: string[];
}

export const devicesList = () => invoke<DeviceList>("devices_list");
export const syncStatus = () => invoke<SyncStatus>("sync_status");
export const devicesRemove = (id: string) => invoke<unknown>("devices_remove", { id });

// Each answers the three lists as they now stand.
export const ownerAddresses = () => invoke<unknown>("owner_addresses");
export const ownerAliasAdd = (address: string) => invoke<unknown>("owner_alias_add", { address });
export const ownerAliasRemove = (address: string) => invoke<unknown>("owner_alias_remove", { address });
