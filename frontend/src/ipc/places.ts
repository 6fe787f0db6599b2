// The weather where the founder is, found by the program from the system's
// time zone.
import { invoke } from "./client";

export interface WeatherReport {
  state: string;
  place: string | null;
  code?: number | null;
  windKph?: number | null;
}

export const weather = () => invoke<WeatherReport>("weather");
