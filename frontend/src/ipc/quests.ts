// The quest commands: the account's quests, starting one, its runs, the
// four controls, and the files a quest made in its folder. Answers come back
// as the program sent them; views/quests/quests.ts reads them field by field.
import { invoke } from "./client";

export interface QuestStart {
  account: string;
  goal: string;
  doneWhen: string | null;
  budgetMinutes: number | null;
  maxRuns: null;
  workspace: string | null;
}

export const questList = (account: string) => invoke<unknown>("quest_list", { account });
export const questStart = (args: QuestStart) => invoke<unknown>("quest_start", { ...args });
export const questRuns = (id: string) => invoke<unknown>("quest_runs", { id });
export const questPause = (id: string) => invoke<unknown>("quest_pause", { id });
export const questResume = (id: string) => invoke<unknown>("quest_resume", { id });
export const questStop = (id: string) => invoke<unknown>("quest_stop", { id });
export const questExtend = (id: string, minutes: number, runs: number) =>
  invoke<unknown>("quest_extend", { id, minutes, runs });
export const questOutputs = (folder: string) => invoke<unknown>("quest_outputs", { folder });
export const openOutput = (folder: string, rel: string) => invoke<unknown>("open_output", { folder, rel });
export const openQuestFolder = (folder: string) => invoke<unknown>("open_quest_folder", { folder });
