// The scripted mailbox source (scripted_source.h).
#include "support/mail/scripted_source.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace ovel::testkit {

// Plays a mail source from answers kept in memory, with one mutex over the script and the call
// record. The setters fill the script and return the object so they can be chained. Each source
// call first goes through enter, which records it, picks a scripted failure and runs the hook;
// only then does the call take the lock again and look up its answer. A hook can therefore script
// the answer to the very call it runs in, but a failure it adds counts only from the next call.
ScriptedSource& ScriptedSource::listing(ingest::Listing listing) {
  std::lock_guard lock(mu_);
  listings_.push_back(std::move(listing));
  return *this;
}

// Shares one map with gone and body_fails, so the last of the three set for an id wins. Fetching
// does not use the entry up.
ScriptedSource& ScriptedSource::body(std::string id, ingest::FetchedBody body) {
  std::lock_guard lock(mu_);
  bodies_.insert_or_assign(std::move(id), std::optional<ingest::FetchedBody>(std::move(body)));
  return *this;
}

// Stores an empty optional, which is a successful answer; an id absent from the map is an error
// instead.
ScriptedSource& ScriptedSource::gone(std::string id) {
  std::lock_guard lock(mu_);
  bodies_.insert_or_assign(std::move(id), std::optional<ingest::FetchedBody>());
  return *this;
}

// The free fail needs its namespace here, because the member function of the same name hides it.
ScriptedSource& ScriptedSource::body_fails(std::string id, std::string sentence) {
  std::lock_guard lock(mu_);
  bodies_.insert_or_assign(std::move(id), ovel::fail(std::move(sentence)));
  return *this;
}

// The outer optional says whether an answer was scripted, the inner one is the answer. With
// emplace, flags(std::nullopt) still counts as scripted.
ScriptedSource& ScriptedSource::flags(std::optional<ingest::FlagRefresh> answer) {
  std::lock_guard lock(mu_);
  flags_.emplace(std::move(answer));
  return *this;
}

ScriptedSource& ScriptedSource::list_marks(std::optional<ingest::ListMarkRefresh> answer) {
  std::lock_guard lock(mu_);
  list_marks_.emplace(std::move(answer));
  return *this;
}

// Rules are tried in the order added and the first match wins. With "a" for nth 1 and then "b"
// without nth, calls 0, 1 and 2 give b, a, b; added the other way round, "b" hides "a".
ScriptedSource& ScriptedSource::fail(Op op, std::string sentence, std::optional<std::size_t> nth) {
  std::lock_guard lock(mu_);
  failures_.push_back({op, std::move(sentence), nth});
  return *this;
}

ScriptedSource& ScriptedSource::on_call(Hook hook) {
  std::lock_guard lock(mu_);
  hook_ = std::move(hook);
  return *this;
}

std::vector<ScriptedSource::Call> ScriptedSource::calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

std::vector<ScriptedSource::Call> ScriptedSource::calls(Op op) const {
  std::lock_guard lock(mu_);
  std::vector<Call> out;
  std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(out), [&](const Call& c) { return c.op == op; });
  return out;
}

std::optional<std::string> ScriptedSource::enter(Call call) {
  Hook hook;
  std::optional<std::string> failure;
  {
    std::lock_guard lock(mu_);
    // Counted before this call is recorded, so the first call of an operation is number 0.
    const auto nth = static_cast<std::size_t>(
        std::count_if(calls_.begin(), calls_.end(), [&](const Call& c) { return c.op == call.op; }));
    for (const Failure& f : failures_) {
      if (f.op == call.op && (!f.nth || *f.nth == nth)) {
        failure = f.sentence;
        break;
      }
    }
    calls_.push_back(call);
    // Copied so that the hook may replace itself through on_call while it is running.
    hook = hook_;
  }
  // Outside the lock: the hook may read calls() or script more answers.
  if (hook) hook(call);
  return failure;
}

// A scripted failure returns before the index moves, so it uses up no listing: if call 0 is set to
// fail, call 1 gets the first listing.
Result<ingest::Listing> ScriptedSource::list_new(const std::optional<std::string>& cursor, std::stop_token) {
  if (auto f = enter({.op = Op::list_new, .cursor = cursor})) return ovel::fail(std::move(*f));
  std::lock_guard lock(mu_);
  if (next_listing_ >= listings_.size()) return ovel::fail("no listing scripted");
  return listings_[next_listing_++];
}

Result<std::optional<ingest::FetchedBody>> ScriptedSource::fetch_body(std::string_view id, std::stop_token) {
  if (auto f = enter({.op = Op::fetch_body, .id = std::string(id)})) return ovel::fail(std::move(*f));
  std::lock_guard lock(mu_);
  const auto it = bodies_.find(id);
  if (it == bodies_.end()) return ovel::fail(fmt::format("no body scripted for {}", id));
  return it->second;
}

Result<std::optional<ingest::FlagRefresh>> ScriptedSource::refresh_flags(std::string_view cursor,
                                                                         const std::optional<std::string>& stored,
                                                                         std::stop_token stop) {
  if (auto f = enter({.op = Op::refresh_flags, .cursor = std::string(cursor), .stored = stored})) {
    return ovel::fail(std::move(*f));
  }
  std::unique_lock lock(mu_);
  if (!flags_) {
    // The mutex is not recursive, so it is released before running base class code that might call
    // back into this object. The qualified call avoids virtual dispatch; without it this function
    // would call itself forever.
    lock.unlock();
    return MailSource::refresh_flags(cursor, stored, std::move(stop));
  }
  return *flags_;
}

Result<std::optional<ingest::ListMarkRefresh>> ScriptedSource::refresh_list_marks(
    std::string_view cursor, const std::optional<std::string>& stored, std::stop_token stop) {
  if (auto f = enter({.op = Op::refresh_list_marks, .cursor = std::string(cursor), .stored = stored})) {
    return ovel::fail(std::move(*f));
  }
  // Same two steps as refresh_flags: an unset outer optional goes to the base class, a set one is
  // copied out, even if it holds nothing.
  std::unique_lock lock(mu_);
  if (!list_marks_) {
    lock.unlock();
    return MailSource::refresh_list_marks(cursor, stored, std::move(stop));
  }
  return *list_marks_;
}

}  // namespace ovel::testkit
