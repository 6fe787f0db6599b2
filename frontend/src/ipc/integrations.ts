// The integrations the founder switches on and off, and the WhatsApp import
// that reads the desktop client's own message store on this computer.
import { invoke } from "./client";

export interface IntegrationStatus {
  id: string;
  enabled: boolean;
  /** The source exists on this computer. */
  available: boolean;
  optedInAt?: string | null;
}

export interface WhatsAppPass {
  permitted?: boolean;
  available: boolean;
  scanned?: number;
  ingested: number;
}

export const integrationsStatus = () => invoke<IntegrationStatus[]>("integrations_status");
export const setIntegration = (id: string, enabled: boolean) => invoke<null>("set_integration", { id, enabled });
export const whatsappSync = () => invoke<WhatsAppPass>("whatsapp_sync");
/** Answers how many messages were erased. */
export const whatsappForget = () => invoke<number>("whatsapp_forget");
