// The clock beside every view: the local time, the date and a note, and an
// analogue face. It advances every second, or every minute and without its
// second hand when the founder prefers reduced motion.
import { useEffect, useState } from "react";
import { REDUCED_MOTION, useMediaQuery } from "../hooks/useMediaQuery";
import { clockNote, handAngles, untilNext } from "./clock";
import "./clock.css";

const TICKS = Array.from({ length: 12 }, (_, i) => i);

function useNow(unit: "second" | "minute"): Date {
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    let timer = 0;
    const tick = () => {
      const d = new Date();
      setNow(d);
      timer = window.setTimeout(tick, untilNext(d, unit));
    };
    tick();
    return () => window.clearTimeout(timer);
  }, [unit]);
  return now;
}

function Face({ now, seconds }: { now: Date; seconds: boolean }) {
  const a = handAngles(now);
  return (
    <svg className="clock-face" viewBox="0 0 100 100" aria-hidden="true">
      <circle className="clock-ring" cx="50" cy="50" r="46" />
      {TICKS.map((i) => {
        const major = i % 3 === 0;
        return (
          <line
            key={i}
            className={major ? "clock-tick is-major" : "clock-tick"}
            x1="50"
            y1={50 - (major ? 33 : 37)}
            x2="50"
            y2={50 - 41}
            transform={`rotate(${i * 30} 50 50)`}
          />
        );
      })}
      <line className="clock-hand is-hour" x1="50" y1="50" x2="50" y2={50 - 23} transform={`rotate(${a.hour} 50 50)`} />
      <line className="clock-hand is-minute" x1="50" y1="50" x2="50" y2={50 - 33} transform={`rotate(${a.minute} 50 50)`} />
      {seconds && (
        <line className="clock-hand is-second" x1="50" y1={50 + 8} x2="50" y2={50 - 36} transform={`rotate(${a.second} 50 50)`} />
      )}
      <circle className="clock-pin" cx="50" cy="50" r="2.5" />
    </svg>
  );
}

const TIME: Intl.DateTimeFormatOptions = { hour: "2-digit", minute: "2-digit" };
const DATE: Intl.DateTimeFormatOptions = { weekday: "long", day: "numeric", month: "long" };

export interface ClockProps {
  weather: string;
  place: string | null;
}

export function Clock({ weather, place }: ClockProps) {
  const reduced = useMediaQuery(REDUCED_MOTION);
  const now = useNow(reduced ? "minute" : "second");
  return (
    <div className="clock" role="group" aria-label="Date, time and weather">
      <div className="clock-text">
        <div className="clock-time">{new Intl.DateTimeFormat(undefined, TIME).format(now)}</div>
        <div className="clock-date">{new Intl.DateTimeFormat(undefined, DATE).format(now)}</div>
        <div className="clock-note">{clockNote(now, weather, place)}</div>
      </div>
      <Face now={now} seconds={!reduced} />
    </div>
  );
}
