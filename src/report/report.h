// Problem reports to the maker: the founder's sentence and the diagnostics
// the window gathered, posted to the API service's /v1/reports.
//
// A report goes out whether or not the founder is signed in (the bearer is
// sent only when one can be had), on the shared cloud client with a plain
// send: no debug-log row and no fact hold any of it. Every failure after the
// message check is an answer, not an error: the Outcome carries the sentence
// and the report itself, so the window can offer to copy it instead.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "auth/state.h"
#include "net/client.h"
#include "store/store.h"
#include "text/json.h"
#include "text/json_record.h"
#include "text/result.h"

namespace ovel::report {

// What this build names itself as.
inline constexpr std::string_view kOs = "linux";
#if defined(__x86_64__)
inline constexpr std::string_view kArch = "x86_64";
#elif defined(__aarch64__)
inline constexpr std::string_view kArch = "aarch64";
#else
inline constexpr std::string_view kArch = "unknown";
#endif

// The request body, keys in this order.
struct Report {
  std::string message;
  std::string app_version;
  std::string os;
  std::string arch;
  std::optional<std::string> install_id;
  std::optional<std::string> route;
  bool signed_in = false;
  std::optional<std::string> diagnostics;

  friend bool operator==(const Report&, const Report&) = default;
};

constexpr auto json_shape(text::Tag<Report>) {
  using R = Report;
  return text::shape<R>("Report", text::member("message", &R::message), text::member("app_version", &R::app_version),
                        text::member("os", &R::os), text::member("arch", &R::arch),
                        text::member("install_id", &R::install_id), text::member("route", &R::route),
                        text::member("signed_in", &R::signed_in), text::member("diagnostics", &R::diagnostics));
}

// The service's answer to an accepted report.
struct Created {
  std::string id;
};

constexpr auto json_shape(text::Tag<Created>) {
  using R = Created;
  return text::shape<R>("struct Created", text::member("id", &R::id)).reading_only();
}

// What the window is answered: the id when the service took the report, else
// why not; and the report as sent.
struct Outcome {
  std::optional<std::string> id;
  std::optional<std::string> why;
  Report report;

  friend bool operator==(const Outcome&, const Outcome&) = default;
};

constexpr auto json_shape(text::Tag<Outcome>) {
  using R = Outcome;
  return text::shape<R>("Outcome", text::member("id", &R::id), text::member("why", &R::why),
                        text::member("report", &R::report));
}

inline constexpr std::size_t kMessageChars = 4000;
inline constexpr std::size_t kDiagnosticsBytes = 65536;

// The report of `message` and `diagnostics` (not yet signed in): the message
// trimmed and cut to 4,000 characters, the diagnostics untrimmed and cut to
// 65,536 bytes of whole characters (none when blank), the install id and the
// global route from `index` when it is open (null otherwise). Fails with
// "A report needs at least a sentence." for a blank message.
[[nodiscard]] Result<Report> build(store::Store* index, std::string_view message,
                                   const std::optional<std::string>& diagnostics);

// Sends `message` with `diagnostics` and answers the outcome; fails only for
// a blank message, before anything is sent. `client` replaces the shared
// cloud client (tests shorten its time-outs).
[[nodiscard]] Result<Outcome> send(auth::AuthState& auth, store::Store* index, std::string_view message,
                                   const std::optional<std::string>& diagnostics, std::stop_token stop = {},
                                   const net::Client* client = nullptr);

// A send that got no answer, in words: a time-out, a failed connection, or
// anything else with the client's text.
std::string human_error(const net::Error& error);
// An answer other than 201, in words.
std::string human_status(int status);

}  // namespace ovel::report
