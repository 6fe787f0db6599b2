// The activity registry (see activity.h).
#include "activity/activity.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "rt/clock.h"
#include "text/time.h"

namespace ovel::activity {
namespace {

// Keeps one process-wide list of running work behind a single mutex. begin() appends an entry and
// returns a Guard holding its id; on() and step() edit that entry through with_entry, the guard's
// destructor erases it, and now() copies the list out. Entries are looked up by id, never by
// position, since other guards may erase theirs in between.
struct Registry {
  std::mutex mu;
  std::vector<std::pair<std::uint64_t, Doing>> entries;  // in the order they began
};

Registry& registry() {
  static Registry* r = new Registry();  // never destroyed: guards may outlive static destruction
  return *r;
}

std::atomic<std::uint64_t> g_next{1};

std::string stamp() { return text::iso_millis(rt::clock().now()); }

// Runs fn on the first entry with the id, under the lock; nothing when none has it.
template <class F>
void with_entry(std::uint64_t id, F&& fn) {
  // A moved-from guard holds 0, so its calls end here without taking the lock.
  if (id == 0) return;
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  const auto it = std::ranges::find_if(r.entries, [&](const auto& e) { return e.first == id; });
  if (it != r.entries.end()) fn(it->second);
}

}  // namespace

void to_json(text::Json& j, const Doing& d) {
  j = text::Json::object();
  j["pass"] = d.pass;
  j["what"] = d.what;
  j["subject"] = text::nullable(d.subject);
  j["model"] = text::nullable(d.model);
  j["step"] = d.step ? text::Json::array({d.step->first, d.step->second}) : text::Json(nullptr);
  j["since"] = d.since;
}

Guard& Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    // The inner exchange takes the other guard's id and leaves it 0; the outer one stores that id
    // here and yields the old one, which `dropped` then removes. With 3 here and 5 there, this
    // guard ends with 5, the other with 0, and entry 3 is gone.
    Guard dropped(std::exchange(id_, std::exchange(other.id_, 0)));
  }
  return *this;
}

Guard::~Guard() {
  if (id_ == 0) return;
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  std::erase_if(r.entries, [&](const auto& e) { return e.first == id_; });
}

void Guard::on(std::optional<std::string_view> subject, std::uint64_t n, std::uint64_t total) const {
  // Stamped before with_entry locks, so reading and formatting the clock stays outside the
  // registry's lock.
  std::string since = stamp();
  with_entry(id_, [&](Doing& d) {
    d.subject = subject ? std::optional<std::string>(*subject) : std::nullopt;
    d.step = {n, total};
    d.since = std::move(since);
  });
}

void Guard::step(std::uint64_t n, std::uint64_t total) const {
  with_entry(id_, [&](Doing& d) { d.step = {n, total}; });
}

Guard begin(std::string_view pass, std::string_view what, std::optional<std::string_view> subject,
            std::optional<std::string_view> model) {
  // Taken before the lock, so two threads beginning together may append out of id order; list
  // order is append order.
  const std::uint64_t id = g_next.fetch_add(1);
  Doing d{.pass = std::string(pass),
          .what = std::string(what),
          .subject = subject ? std::optional<std::string>(*subject) : std::nullopt,
          .model = model ? std::optional<std::string>(*model) : std::nullopt,
          .step = std::nullopt,
          .since = stamp()};
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  r.entries.emplace_back(id, std::move(d));
  return Guard(id);
}

std::vector<Doing> now() {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  std::vector<Doing> out;
  out.reserve(r.entries.size());
  for (auto it = r.entries.rbegin(); it != r.entries.rend(); ++it) out.push_back(it->second);
  return out;
}

}  // namespace ovel::activity
