// How soon a failed pass is tried again (see retry.h).
#include "scheduler/retry.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "localmodel/sentences.h"
#include "model/sentences.h"
#include "ollama/sentences.h"
#include "scheduler/sentences.h"
#include "store/settings.h"
#include "telemetry/classify.h"

namespace ovel::scheduler {
namespace {

constexpr std::string_view kSameFailures = "same_failures";
// 20 minutes doubled at most six times: the count of a long day stays a
// wait within a day.
constexpr std::int64_t kMostDoublings = 6;

// The fixed part of a sentence template, up to its first placeholder.
constexpr std::string_view head(std::string_view sentence) { return sentence.substr(0, sentence.find("{}")); }

bool same_local_day(text::Instant a, text::Instant b, const date::time_zone& zone) {
  const text::LocalTime x = text::to_local(a, zone);
  const text::LocalTime y = text::to_local(b, zone);
  return x.year == y.year && x.month == y.month && x.day == y.day;
}

}  // namespace

bool may_pass(std::string_view said) {
  const std::string_view cls = telemetry::classify(said);
  if (cls == "unreachable" || cls == "timeout" || cls == "rate_limited") return true;
  // The passes quote the model server's and the frame's own sentences
  // inside theirs, so each is looked for anywhere in the outcome.
  static constexpr std::array<std::string_view, 6> kPassing = {
      head(sentence::kTimedOut),
      head(model::sentence::kLocalTimedOut),
      head(ollama::sentence::kNotRunning),
      ollama::sentence::kTryAgainShortly,
      ollama::sentence::kDidNotAnswer,
      head(localmodel::sentence::kDownloading),
  };
  return std::ranges::any_of(kPassing, [&](std::string_view p) { return said.find(p) != std::string_view::npos; });
}

LastRun last_run(store::Store& store, Pass pass) {
  LastRun last;
  if (auto said = store::pass_last_said(store, key(pass)); said && *said) {
    last.said = std::move((*said)->said);
    last.failed = !(*said)->ok;
  }
  if (auto at = store::sync_get(store, pass_setting(pass, "at")); at && *at) last.at = std::move(**at);
  last.same_failures = same_failures(store, pass);
  return last;
}

void count_failures(store::Store& store, Pass pass, const PassOutcome& outcome, const LastRun& before,
                    text::Instant now, const date::time_zone& zone) {
  const std::string setting = pass_setting(pass, kSameFailures);
  if (outcome.ok) {
    (void)store::sync_delete(store, setting);
    return;
  }
  // The brief's count starts over each morning; the others' goes on.
  const std::optional<text::Instant> then = before.at ? text::parse_rfc3339(*before.at) : std::nullopt;
  const bool today = pass != Pass::brief || (then && same_local_day(*then, now, zone));
  const bool alike = before.failed && before.said == outcome.said && today;
  const std::int64_t count = alike ? std::max<std::int64_t>(before.same_failures, 1) + 1 : 1;
  (void)store::sync_set(store, setting, std::to_string(count));
}

std::int64_t same_failures(store::Store& store, Pass pass) {
  auto v = store::sync_get(store, pass_setting(pass, kSameFailures));
  if (!v || !*v) return 0;
  std::int64_t n = 0;
  const std::string& text = **v;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n < 0) return 0;
  return n;
}

bool retry_soon(store::Store& store, Pass pass) {
  auto said = store::pass_last_said(store, key(pass));
  if (!said || !*said || (*said)->ok) return false;
  return same_failures(store, pass) <= 1 && may_pass((*said)->said);
}

std::int64_t brief_wait_minutes(std::int64_t same_failures) {
  const std::int64_t doublings = std::clamp<std::int64_t>(same_failures - 1, 0, kMostDoublings);
  return kRetryAfterFailure.count() << doublings;
}

}  // namespace ovel::scheduler
