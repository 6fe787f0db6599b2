// The run chains of tasks handed to agents.
import { invoke } from "./client";

/** Forgets the run chain of a task. */
export const chainClear = (taskId: string) => invoke<null>("chain_clear", { taskId });
