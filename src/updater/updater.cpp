// The standing, the installation and the words of self-update.
#include "updater/updater.h"

#include <mutex>

#include <fmt/format.h>

#include "text/unicode.h"
#include "updater/sentences.h"

namespace ovel::updater {

namespace {

// Asks the facility about a newer version, installs it on request, and turns the results into JSON
// and readable sentences. standing() and install() each build their own checker and check afresh,
// so an installation does not depend on an earlier answer. Failures from checking and installing
// go through human(); a checker that cannot be built gets its own sentence. The facility itself
// sits in one process-wide slot that is reached under a mutex.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Clang before 17 deduces no aggregate's arguments from its initialisers.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// An unknown size becomes null, which keeps it distinct from a size of 0.
text::Json nullable_count(const std::optional<std::uint64_t>& n) { return n ? text::Json(*n) : text::Json(nullptr); }

// Guards the slot below. facility_slot() does not lock by itself, so its callers must hold this
// mutex.
std::mutex facility_mu;
std::shared_ptr<Facility>& facility_slot() {
  static std::shared_ptr<Facility> slot;
  return slot;
}

// Matches parts of words, so "verif" finds both "verify" and "verification". The words must be in
// lower case, like the text.
bool holds_any(std::string_view lower, std::initializer_list<std::string_view> words) {
  for (auto w : words)
    if (lower.find(w) != std::string_view::npos) return true;
  return false;
}

}  // namespace

text::Json to_json_value(const Standing& s) {
  // The visitor needs a lambda for each alternative; a state added to Standing without one here
  // does not compile.
  return std::visit(Overloaded{
                        [](const state::Idle& v) { return text::Json{{"state", "idle"}, {"version", v.version}, {"why", v.why}}; },
                        [](const state::Current& v) { return text::Json{{"state", "current"}, {"version", v.version}}; },
                        [](const state::Ready& v) {
                          return text::Json{{"state", "ready"},
                                            {"version", v.version},
                                            {"current", v.current},
                                            {"notes", text::nullable(v.notes)},
                                            {"date", text::nullable(v.date)}};
                        },
                        [](const state::Unreachable& v) {
                          return text::Json{{"state", "unreachable"}, {"version", v.version}, {"why", v.why}};
                        },
                    },
                    s);
}

text::Json to_json_value(const Progress& p) {
  return std::visit(Overloaded{
                        [](const step::Started& v) { return text::Json{{"step", "started"}, {"total", nullable_count(v.total)}}; },
                        [](const step::Downloading& v) {
                          return text::Json{{"step", "downloading"}, {"got", v.got}, {"total", nullable_count(v.total)}};
                        },
                        [](const step::Installing&) { return text::Json{{"step", "installing"}}; },
                        [](const step::Installed& v) { return text::Json{{"step", "installed"}, {"version", v.version}}; },
                    },
                    p);
}

std::string human(std::string_view failure) {
  const std::string lower = text::to_lower_ascii(failure);
  // Order decides when several words occur: "connection denied" holds both "denied" and "connect"
  // and gets the replace sentence. The failure is inserted in its original case, not the lowered
  // copy.
  if (holds_any(lower, {"signature", "minisign", "verif"})) return fmt::format(sentence::kSignature, failure);
  if (holds_any(lower, {"permission", "read-only", "denied"})) return fmt::format(sentence::kReplace, failure);
  if (holds_any(lower, {"timed out", "timeout", "dns", "connect"})) return fmt::format(sentence::kServer, failure);
  return std::string(failure);
}

// If the slot was the last owner of the previous facility, that one is destroyed while the lock is
// held, so its destructor must not call facility().
void set_facility(std::shared_ptr<Facility> f) {
  std::lock_guard lock(facility_mu);
  facility_slot() = std::move(f);
}

// Returns a shared copy, so a caller's facility stays alive even if another is set meanwhile.
std::shared_ptr<Facility> facility() {
  std::lock_guard lock(facility_mu);
  return facility_slot();
}

Standing standing(Facility& facility, bool local_only, std::string_view running_version) {
  const std::string running(running_version);
  // Decided before a checker is built, so local-only mode makes no request.
  if (local_only) return state::Idle{running, std::string(sentence::kLocalOnly)};
  auto checker = facility.checker(kCheckTimeout);
  if (!checker) return state::Unreachable{running, fmt::format(sentence::kCannotCheck, checker.error())};
  auto found = (*checker)->check();
  if (!found) return state::Unreachable{running, human(found.error())};
  // The outer result says whether the check worked, the inner optional whether there is a newer
  // version; an empty one means the running version is current.
  if (!*found) return state::Current{running};
  const Update& u = **found;
  state::Ready ready{u.version, running, std::nullopt, std::nullopt};
  // Blank notes count as none; others are kept untrimmed.
  if (!text::trim(u.body).empty()) ready.notes = u.body;
  if (u.raw.is_object()) {
    // A missing or non-text date leaves the field empty and does not spoil the answer.
    if (auto d = u.raw.find("pub_date"); d != u.raw.end() && d->is_string()) ready.date = d->get<std::string>();
  }
  return ready;
}

Status install(Facility& facility, const std::function<void(const Progress&)>& send) {
  // Every step goes through this wrapper, so an exception from send never reaches the checker in
  // the middle of an installation.
  auto deliver = [&](const Progress& p) {
    try {
      send(p);
    } catch (...) {
      // A window that went away does not stop the installation.
    }
  };
  auto checker = facility.checker(kCheckTimeout);
  if (!checker) return fail(fmt::format(sentence::kCannotCheck, checker.error()));
  auto found = (*checker)->check();
  if (!found) return fail(human(found.error()));
  // Having nothing newer is a failure here, whereas standing() reports it as a normal state.
  if (!*found) return fail(std::string(sentence::kUpToDate));
  std::uint64_t got = 0;
  bool started = false;
  auto done = (*checker)->install(
      **found,
      [&](std::size_t chunk, std::optional<std::uint64_t> total) {
        // Started is sent with the first chunk because the total is first known then; a download
        // without chunks sends neither Started nor Downloading. Chunks of 400 and 600 with a total
        // of 1000 give Started, then got 400, then got 1000.
        if (!started) {
          started = true;
          deliver(step::Started{total});
        }
        got += chunk;
        deliver(step::Downloading{got, total});
      },
      [&] { deliver(step::Installing{}); });
  // Installed is sent only after the checker reports success, so a failed run ends with the
  // returned sentence and no final step.
  if (!done) return fail(human(done.error()));
  deliver(step::Installed{(*found)->version});
  return {};
}

}  // namespace ovel::updater
