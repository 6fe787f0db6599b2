// The pure rules of the clock: where its hands point, and the note under
// the date, which names the weather where the founder is or, without a
// place, the time of day.
import { groundOf, type Ground } from "../backdrop/sky";

export interface Hands {
  hour: number;
  minute: number;
  second: number;
}

/** Degrees clockwise from twelve; the minutes carry their seconds, the hours their minutes. */
export function handAngles(d: Date): Hands {
  const seconds = d.getSeconds();
  const minutes = d.getMinutes() + seconds / 60;
  return {
    hour: ((d.getHours() % 12) + minutes / 60) * 30,
    minute: minutes * 6,
    second: seconds * 6,
  };
}

const WEATHER_WORDS: Record<string, string> = {
  clear: "clear",
  clouds: "cloudy",
  rain: "raining",
  storm: "storm",
  snow: "snow",
  wind: "windy",
};

// The time of day is the backdrop's ground of the hour.
const PHRASES: Record<Ground, string> = {
  dawn: "before anyone else is up",
  morning: "the day is young",
  afternoon: "halfway",
  sunset: "golden hour",
  dusk: "winding down",
  night: "tomorrow is already written",
};

export function clockNote(d: Date, weather: string, place: string | null): string {
  if (place) return `${place} · ${WEATHER_WORDS[weather] ?? weather}`;
  return PHRASES[groundOf(d.getHours())];
}

/** Milliseconds until the next whole second, or minute. */
export function untilNext(d: Date, unit: "second" | "minute"): number {
  const ms = d.getMilliseconds();
  return unit === "second" ? 1000 - ms : (60 - d.getSeconds()) * 1000 - ms;
}
