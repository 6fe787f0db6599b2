// What the window is told about updating the program itself: whether a newer
// version can be installed (Standing), each step of an installation
// (Progress), and a facility's failures in the founder's words (human).
//
// The self-update facility does the work (manifest, download, signature
// check, installation); this module asks it through the Facility interface,
// so the Linux facility and the tests' scripted one plug in the same way.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "text/json.h"
#include "text/result.h"

namespace ovel::updater {

// A newer version the facility found.
struct Update {
  std::string version;
  std::string body;   // the release notes, as the manifest gives them
  text::Json raw;     // the raw manifest; only its `pub_date` text is read
};

// One checker, built with a time-out for its requests.
class Checker {
 public:
  virtual ~Checker() = default;
  // None when the running version is the newest; the failure's text otherwise.
  [[nodiscard]] virtual Result<std::optional<Update>> check() = 0;
  // Downloads `update`, calling `on_chunk` with each chunk's length and the
  // download's announced size (none without a Content-Length) and
  // `on_downloaded` once the download has ended, then checks and installs
  // it. A download answered with an unsuccessful status fails with
  // "Download request failed with status: {}".
  [[nodiscard]] virtual Status install(const Update& update,
                                       const std::function<void(std::size_t, std::optional<std::uint64_t>)>& on_chunk,
                                       const std::function<void()>& on_downloaded) = 0;
};

class Facility {
 public:
  virtual ~Facility() = default;
  // A checker whose requests end within `timeout`, or the reason there is none.
  [[nodiscard]] virtual Result<std::unique_ptr<Checker>> checker(std::chrono::milliseconds timeout) = 0;
};

// The time-out every checker is built with.
inline constexpr std::chrono::milliseconds kCheckTimeout{15'000};

namespace state {
struct Idle {
  std::string version, why;
};
struct Current {
  std::string version;
};
struct Ready {
  std::string version, current;
  std::optional<std::string> notes, date;
};
struct Unreachable {
  std::string version, why;
};
}  // namespace state
using Standing = std::variant<state::Idle, state::Current, state::Ready, state::Unreachable>;

// {"state": "idle"|"current"|"ready"|"unreachable", then the variant's fields
// in order}.
text::Json to_json_value(const Standing& s);

namespace step {
struct Started {
  std::optional<std::uint64_t> total;
};
struct Downloading {
  std::uint64_t got = 0;
  std::optional<std::uint64_t> total;
};
struct Installing {};
struct Installed {
  std::string version;
};
}  // namespace step
using Progress = std::variant<step::Started, step::Downloading, step::Installing, step::Installed>;

// {"step": "started"|"downloading"|"installing"|"installed", then the fields}.
text::Json to_json_value(const Progress& p);

// A facility's failure text in the founder's words: the signature sentence,
// the replace-on-disk sentence or the update-server sentence by the words
// it holds (in that order, matched case-blind anywhere), each with the text
// itself in braces; any other text unchanged.
std::string human(std::string_view failure);

// Whether a newer version can be installed. In local-only mode nothing is
// asked (and no checker is built).
Standing standing(Facility& facility, bool local_only, std::string_view running_version);

// The facility the update commands drive: the system's own, installed at
// start-up; tests install theirs. None until then (the commands then answer
// that updates cannot be checked). Any thread.
void set_facility(std::shared_ptr<Facility> facility);
std::shared_ptr<Facility> facility();

// Downloads and installs the newer version, sending each step to `send`; a
// step that cannot be delivered (send throws) is dropped and the
// installation goes on. Fails with the founder's sentence; does not look at
// local-only mode.
[[nodiscard]] Status install(Facility& facility, const std::function<void(const Progress&)>& send);

}  // namespace ovel::updater
