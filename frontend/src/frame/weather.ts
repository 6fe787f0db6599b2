// The weather and the place for the backdrop and the clock: read on start
// and every 30 minutes; a failure is a clear sky, nowhere in particular.
import { useEffect, useState } from "react";
import { weather as readWeather } from "../ipc/places";

const EVERY_MS = 30 * 60_000;

export interface Outside {
  weather: string;
  place: string | null;
}

const CLEAR: Outside = { weather: "clear", place: null };

export function useWeather(): Outside {
  const [outside, setOutside] = useState<Outside>(CLEAR);
  useEffect(() => {
    let live = true;
    const read = () =>
      readWeather().then(
        (r) => {
          if (!live) return;
          const ok = r && typeof r === "object" && typeof r.state === "string";
          setOutside(ok ? { weather: r.state, place: typeof r.place === "string" ? r.place : null } : CLEAR);
        },
        () => {
          if (live) setOutside(CLEAR);
        },
      );
    read();
    const timer = window.setInterval(read, EVERY_MS);
    return () => {
      live = false;
      window.clearInterval(timer);
    };
  }, []);
  return outside;
}
