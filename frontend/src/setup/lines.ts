// What the set-up page says about each step, from the facts and the step
// states of steps.ts: the heading's count, the route picker's states, and
// the local reader's line, progress and button. Pure, so the page only
// draws what these answer.
import { routeLabel } from "../agents/model";
import type { Route } from "../ipc/commands";
import type { Availability } from "../ipc/models";
import type { ReaderStatus, ReaderWork } from "../ipc/reader";
import { readerReady, type StepState } from "./steps";
import { SETUP } from "./texts";

/** The heading up to the emphasised "yours": "Ovel is ", "One thing and Ovel is ", "3 things and Ovel is ". */
export function headingLead(open: number): string {
  if (open === 0) return "Ovel is ";
  return `${open === 1 ? "One thing" : `${open} things`} and Ovel is `;
}

// ---- Routes -------------------------------------------------------------------------

/** The first route that can answer now. */
export const readyRoute = (routes: readonly Availability[] | null) => routes?.find((r) => r.ready) ?? null;

/** The destination step's line, by the step's state. */
export function destinationLine(state: StepState, routes: readonly Availability[] | null, chosen: Route): string {
  const t = SETUP.destination;
  const ready = readyRoute(routes);
  if (ready) {
    const what = ready.route === chosen ? t.isWhatRuns : t.pickerSetTo(routeLabel(chosen));
    return t.canAnswer(routeLabel(ready.route), what);
  }
  return state === "unknown" ? t.asking : t.open;
}

export interface RouteButton {
  route: Route;
  name: string;
  /** The dot is lit: chosen and ready. */
  lit: boolean;
  state: string;
  disabled: boolean;
}

/** One picker button per route, in list order; a route that cannot answer says why and cannot be chosen. */
export function routeButtons(routes: readonly Availability[], chosen: Route): RouteButton[] {
  return routes.map((r) => {
    const lit = r.ready && r.route === chosen;
    const state = lit ? SETUP.destination.runsYourWork : r.ready ? SETUP.destination.ready : (r.why ?? "");
    return { route: r.route, name: routeLabel(r.route), lit, state, disabled: !r.ready };
  });
}

// ---- The local reader -------------------------------------------------------------

export interface WorkProgress {
  /** The phase's line, "…", and the percentage when it is known. */
  line: string;
  /** Whole per cent, rounded down; null while the fraction is unknown. */
  percent: number | null;
  /** For the two downloads only: how full the bar is drawn (0 to 1). */
  bar: { fill: number; indeterminate: boolean; name: string } | null;
}

const INDETERMINATE_FILL = 0.3;

export function workProgress(work: ReaderWork): WorkProgress {
  const name = SETUP.reader.phases[work.phase] ?? work.phase;
  const known = typeof work.done === "number" && typeof work.total === "number" && work.total !== 0;
  const fraction = known ? Math.max(0, Math.min(1, work.done! / work.total!)) : null;
  const percent = fraction === null ? null : Math.floor(fraction * 100);
  const bar =
    work.phase === "downloading" || work.phase === "pulling"
      ? { fill: fraction ?? INDETERMINATE_FILL, indeterminate: fraction === null, name }
      : null;
  return { line: `${name}…${percent === null ? "" : ` ${percent}%`}`, percent, bar };
}

export type ReaderLine =
  | { kind: "checking" }
  | ({ kind: "work" } & WorkProgress)
  | { kind: "ready"; model: string; steadier: boolean }
  | { kind: "remote" }
  | { kind: "on" }
  | { kind: "off" }
  | { kind: "stopped" }
  | { kind: "absent"; oneClick: boolean };

/** The reader's line; the first case that matches wins. */
export function readerLine(s: ReaderStatus | null): ReaderLine {
  if (!s) return { kind: "checking" };
  if (s.work) return { kind: "work", ...workProgress(s.work) };
  if (readerReady(s)) return { kind: "ready", model: s.model!, steadier: s.model!.startsWith("gemma3") };
  if (s.remote) return { kind: "remote" };
  if (s.installed && s.running) return { kind: "on" };
  // Installed where Ovel does not look: it answered once, and Ovel cannot turn it on again.
  if (s.installed && s.canStart === false) return { kind: "stopped" };
  if (s.installed) return { kind: "off" };
  return { kind: "absent", oneClick: s.canInstall === true };
}

/** The status's own trouble, shown under the line while no work runs. */
export const readerTrouble = (s: ReaderStatus | null) => (s && !s.work && s.error ? s.error : null);

export type ReaderAction = "download" | "turnOn" | "install" | "get";

/** `get` opens the download page; the others start the set-up in the program. */
export function readerAction(s: ReaderStatus | null): ReaderAction | null {
  const line = readerLine(s).kind;
  if (line === "checking" || line === "work" || line === "ready" || line === "remote" || line === "stopped") return null;
  if (line === "on") return "download";
  if (line === "off") return "turnOn";
  return s!.canInstall ? "install" : "get";
}
