// The page "Calendar": the founder's cloud calendar by day, read only once
// the session's scopes allow it.
import { useMemo } from "react";
import { Notice } from "../../components/Notice";
import { RefreshButton } from "../../components/RefreshButton";
import type { ViewGivenMap } from "../../frame/given";
import { calendarWindowLine, clockTime } from "../../lib/format";
import { cls } from "../../lib/classes";
import { FEEDS, useCloudPager } from "../../loaders/cloudPager";
import { dayCount, eventDays, participantsLine, personName, type CalendarEvent } from "./calendar";
import { CALENDAR } from "./texts";
import "./calendar.css";

const EXTRA = { limit: FEEDS.calendar.pageSize };

function EventRow({ event: e }: { event: CalendarEvent }) {
  const title = e.title?.trim();
  const tentative = e.status === "tentative";
  const place = [e.location?.trim(), e.organizer ? personName(e.organizer) : ""].filter(Boolean).join(" · ");
  const people = participantsLine(e.participants);
  return (
    <li className={cls("event", tentative && "is-tentative")} data-tentative={tentative || undefined}>
      <div className="event-time">
        {e.is_all_day ? (
          CALENDAR.allDay
        ) : (
          <>
            <span>{clockTime(e.start_at)}</span>
            {e.end_at && <span className="event-end">{clockTime(e.end_at)}</span>}
          </>
        )}
      </div>
      <div className="event-what">
        <div className={cls("event-title", !title && "is-missing")}>{title || CALENDAR.untitled}</div>
        {place && <div className="event-place">{place}</div>}
      </div>
      <div className="event-who">
        {people && (
          <span className="event-people" title={people.title}>
            {people.line}
          </span>
        )}
        {tentative && <span className="event-tag">{CALENDAR.tentative}</span>}
      </div>
    </li>
  );
}

export default function CalendarView({ scopes, localOnly, onSignIn }: ViewGivenMap["calendar"]) {
  const pager = useCloudPager<CalendarEvent>(
    FEEDS.calendar.command,
    scopes,
    FEEDS.calendar.scope,
    FEEDS.calendar.read as (a: unknown) => { items: CalendarEvent[]; next: string | null; meta?: unknown },
    EXTRA,
  );
  const events = pager.items;
  const days = useMemo(() => eventDays(events, new Date()), [events]);
  const windowLine = calendarWindowLine(pager.meta);

  return (
    <div className="col calendar">
      <header className="page-head calendar-head">
        <h1 className="page-title calendar-title">{CALENDAR.title}</h1>
        <p className="meta calendar-count">
          {pager.loading ? CALENDAR.reading : CALENDAR.count(events.length, dayCount(events))}
        </p>
        {pager.permitted === true && <RefreshButton loading={pager.loading} count={events.length} onRefresh={pager.reload} />}
      </header>
      <Notice
        subject={CALENDAR.subject}
        permitted={pager.permitted}
        localOnly={localOnly}
        error={pager.error}
        empty={!pager.loading && events.length === 0}
        emptyLine={CALENDAR.empty}
        onSignIn={onSignIn}
        onRetry={pager.reload}
      />
      {days.map((day, i) => (
        <section className="calendar-day" key={`${i}:${day.label}`} aria-label={day.label}>
          <h2 className="eyebrow-plain calendar-day-head">
            <span>{day.label}</span>
            <em>{day.events.length}</em>
          </h2>
          <ul className="calendar-events">
            {day.events.map((e, j) => (
              <EventRow key={e.id ?? j} event={e} />
            ))}
          </ul>
        </section>
      ))}
      {pager.hasMore && (
        <button type="button" className="ghost calendar-more" disabled={pager.paging} onClick={pager.loadMore}>
          {pager.paging ? CALENDAR.reading : CALENDAR.further}
        </button>
      )}
      {windowLine && <p className="calendar-window">{windowLine}</p>}
    </div>
  );
}
