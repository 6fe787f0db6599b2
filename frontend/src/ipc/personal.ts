// How Ovel talks to the founder in chat: the preferences and the block of
// text the chat models are told.
import { invoke } from "./client";

export type Tone = "default" | "direct" | "warm" | "formal" | "playful";
export type Length = "default" | "brief" | "thorough";
export type Trait = "candid" | "skeptical" | "humor" | "forward_looking" | "encouraging" | "plain";
export type Avoid = "em_dashes" | "emoji" | "closing_questions";

export interface PersonalPrefs {
  callMe: string;
  tone: Tone;
  length: Length;
  traits: Trait[];
  avoid: Avoid[];
  instructions: string;
}

// Both answer {prefs, block}; the section checks the shape before taking it.
export const personalGet = () => invoke<unknown>("personal_get");
export const personalSet = (prefs: PersonalPrefs) => invoke<unknown>("personal_set", { prefs });
