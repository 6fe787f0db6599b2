// Where the usage record goes: the collector's address, or none when this
// build reports nothing. The index and record commands have their wrappers
// in commands.ts and facts.ts.
import { invoke } from "./client";

export interface OtelState {
  endpoint: string | null;
}

export const otelState = () => invoke<OtelState>("otel_state");
