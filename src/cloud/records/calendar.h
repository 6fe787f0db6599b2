// The founder's calendar as the cloud hands it over (GET /v1/calendar): a
// page of events with the window it covers, each event with its organizer
// and participants. Written back for the front end with every key in table
// order and null for a none.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "text/json_record.h"

namespace ovel::cloud {

// One person on an event, in one of two shapes, written back in the shape
// it came in: an object with optional `email`, `name` and `status`, or a bare
// string (as a rule the address). Reading tries the object, then the string;
// anything else, including an object whose members are not texts, fails
// with "data did not match any variant of untagged enum Attendee".
struct Attendee {
  struct Full {
    std::optional<std::string> email;
    std::optional<std::string> name;
    std::optional<std::string> status;  // the calendar's answer to the invitation, not interpreted

    friend bool operator==(const Full&, const Full&) = default;
  };
  struct Bare {
    std::string text;

    friend bool operator==(const Bare&, const Bare&) = default;
  };

  std::variant<Full, Bare> form;

  // As the tools and the brief show the person: a Full's name without
  // surrounding white space when that leaves text, else its email (empty
  // when it has none); a Bare's text.
  std::string label() const;

  friend bool operator==(const Attendee&, const Attendee&) = default;
};

constexpr auto json_shape(text::Tag<Attendee::Full>) {
  using F = Attendee::Full;
  return text::shape<F>("Attendee", text::member("email", &F::email), text::member("name", &F::name),
                        text::member("status", &F::status));
}

text::Read<Attendee> json_read(const text::Json& v, text::Tag<Attendee>);
text::Json json_write(const Attendee& a);

struct CalendarEvent {
  std::string id;
  std::optional<std::string> title;
  std::optional<std::string> location;
  std::optional<std::string> description;
  std::string start_at;  // kept as text; RFC 3339 with offset for a timed event
  std::string end_at;
  bool is_all_day = false;
  std::optional<std::string> status;
  std::optional<Attendee> organizer;  // also read from `organizer_email`; written as `organizer`
  std::vector<Attendee> participants;  // required, may be empty
  std::optional<std::string> html_link;

  friend bool operator==(const CalendarEvent&, const CalendarEvent&) = default;
};

constexpr auto json_shape(text::Tag<CalendarEvent>) {
  using R = CalendarEvent;
  return text::shape<R>("CalendarEvent",                                                //
                        text::member("id", &R::id),                                      //
                        text::member("title", &R::title),                                //
                        text::member("location", &R::location),                          //
                        text::member("description", &R::description),                    //
                        text::member("start_at", &R::start_at),                          //
                        text::member("end_at", &R::end_at),                              //
                        text::member("is_all_day", &R::is_all_day),                      //
                        text::member("status", &R::status),                              //
                        text::member("organizer", &R::organizer).also_read_from("organizer_email"),  //
                        text::member("participants", &R::participants),                  //
                        text::member("html_link", &R::html_link));
}

// The span of time a page covers, as the cloud reports it.
struct Window {
  std::string from;
  std::optional<std::string> to;  // none: no end reported

  friend bool operator==(const Window&, const Window&) = default;
};

constexpr auto json_shape(text::Tag<Window>) {
  using R = Window;
  return text::shape<R>("Window", text::member("from", &R::from), text::member("to", &R::to));
}

struct CalendarPage {
  std::vector<CalendarEvent> events;
  std::optional<std::string> next_cursor;  // none on the last page
  Window window;

  friend bool operator==(const CalendarPage&, const CalendarPage&) = default;
};

constexpr auto json_shape(text::Tag<CalendarPage>) {
  using R = CalendarPage;
  return text::shape<R>("CalendarPage",                               //
                        text::member("events", &R::events),            //
                        text::member("next_cursor", &R::next_cursor),  //
                        text::member("window", &R::window));
}

}  // namespace ovel::cloud
