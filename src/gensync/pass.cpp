// The pull, one sync run and the sync status (pass.h).
#include "gensync/pass.h"

#include <fmt/format.h>

#include <charconv>

#include "cloud/calls.h"
#include "devices/api.h"
#include "devices/registration.h"
#include "gensync/sentences.h"
#include "rt/clock.h"
#include "store/settings.h"
#include "text/time.h"

namespace ovel::gensync {
namespace {

// Carries out one sync run and reports on it. Registration comes first, then the plan check, the
// push of summaries, the push of obligations and the pull, and each step runs only if the one
// before succeeded. A single SyncRun is handed through them by reference, so counts gathered
// before a failure survive it, and the failure becomes the run's trouble. Recording the run is a
// separate call, and sync_status reads that record back.
cloud::CloudError other(std::string message) { return cloud::CloudError::other(std::move(message)); }

// The pull, page by page, into `run`.
CloudStatus pull(auth::AuthState& state, store::Store& store, std::string_view own_id, SyncRun& run,
                 std::stop_token stop) {
  // A watermark that cannot be read counts as none, so the pull starts again from 0 and repeats
  // items instead of missing some.
  auto stored = store::sync_get(store, kPullSinceKey);
  std::int64_t since = read_since(stored ? *stored : std::nullopt);
  for (std::uint32_t page = 1;; ++page) {
    auto answer = pull_page(state, since, kPageSize, stop);
    if (!answer) return std::unexpected(std::move(answer.error()));
    for (const PulledEnvelope& item : answer->items) {
      // The service also returns what this computer pushed; those items are passed over. An item
      // without a device id is stored.
      if (item.device_id && *item.device_id == own_id) continue;
      auto changed = store::put_pulled_item(store, kept(item), stop);
      if (!changed) return std::unexpected(other(std::move(changed.error())));
      if (*changed) ++run.pulled;
    }
    // `since` advances in memory even if the write below it fails: this run goes on to the next
    // page, and a later run repeats from the last value stored.
    if (answer->next_since > since) {
      since = answer->next_since;
      (void)store::sync_set(store, kPullSinceKey, std::to_string(since), stop);
    }
    if (!answer->has_more) return {};
    // Tested after has_more, so a tenth page that is also the last does not set `more`. The limit
    // also ends the loop should the service keep announcing more without moving next_since.
    if (page == kPullPages) {
      run.more = true;
      return {};
    }
  }
}

// Steps after the registration; the first failure ends the run.
CloudStatus sync_after_registration(auth::AuthState& state, store::Store& store, std::string_view device_id,
                                    SyncRun& run, std::stop_token stop) {
  auto account = cloud::me(state, stop);
  if (!account) return std::unexpected(std::move(account.error()));
  run.paid = paid_tier(account->tier);
  // An unpaid plan ends the run as a success with nothing pushed or pulled; says() has its own
  // sentence for it.
  if (!run.paid) return {};
  if (auto s = push_summaries(state, store, device_id, run, stop); !s) return s;
  if (auto s = push_obligations(state, store, device_id, run, stop); !s) return s;
  return pull(state, store, device_id, run, std::move(stop));
}

}  // namespace

std::string SyncRun::says() const {
  // Trouble goes first because `paid` is only set once the account was read: a run that failed at
  // registration says nothing about the plan.
  if (trouble) return *trouble;
  if (!paid) return std::string(sentence::kUnpaid);
  std::string out = fmt::format(fmt::runtime(sentence::kSentReceived), pushed, pulled);
  if (refused != 0) out += fmt::format(fmt::runtime(sentence::kRefusedByOvel), refused);
  return out;
}

CloudResult<PullAnswer> pull_page(auth::AuthState& state, std::int64_t since, std::uint32_t limit,
                                  std::stop_token stop) {
  const std::string path = fmt::format("/v1/sync/pull?since={}&limit={}", since, limit);
  auto answer = devices::send(state, "GET", path, std::nullopt, std::move(stop));
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (answer->status != 200) return std::unexpected(cloud::classify(answer->status, answer->body));
  auto page = text::read_json<PullAnswer>(answer->body);
  if (!page) return std::unexpected(other(fmt::format(fmt::runtime(sentence::kUnreadablePull), page.error())));
  return std::move(*page);
}

store::PulledItem kept(const PulledEnvelope& e) {
  // When there is no data, no text is stored, not the text "null".
  std::optional<std::string> data;
  if (e.data) data = text::dump_json(*e.data);
  return store::PulledItem{.kind = e.kind,
                           .id = e.id,
                           .for_date = e.for_date,
                           .generated_at = e.generated_at,
                           .updated_at = e.updated_at,
                           .deleted = e.deleted,
                           .data = std::move(data),
                           .seq = e.seq,
                           .device_id = e.device_id,
                           .device_name = e.device_name};
}

// "+15" reads as 15 and "-7" as -7, while "12x" and a lone "-" read as 0.
std::int64_t read_since(const std::optional<std::string>& stored) {
  if (!stored || stored->empty()) return 0;
  std::string_view digits = *stored;
  bool negative = false;
  if (digits.front() == '+' || digits.front() == '-') {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return 0;
  for (char c : digits)
    if (c < '0' || c > '9') return 0;
  // Read with the sign so that the most negative value stays in range.
  const std::string signed_text = (negative ? "-" : "") + std::string(digits);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), value);
  // Only digits are left by now, so what fails here is the range: "-9223372036854775808" is read,
  // "9223372036854775808" gives 0.
  if (ec != std::errc() || end != signed_text.data() + signed_text.size()) return 0;
  return value;
}

void record(store::Store& store, const SyncRun& run, std::stop_token stop) {
  (void)store::sync_set(store, kLastRunKey, text::dump_json(text::to_json(run)), std::move(stop));
}

SyncRun pass(auth::AuthState& state, store::Store& store, std::stop_token stop) {
  SyncRun run{.at = text::iso_long(rt::clock().now())};
  // The lambda lets each step leave early with its error, and the one place below turns it into
  // trouble; pass itself has no error to return.
  auto sync = [&]() -> CloudStatus {
    auto device = devices::register_device(state, store, stop);
    if (!device) return std::unexpected(std::move(device.error()));
    // Set before the later steps, so that a run that fails in them still names the computer.
    run.device_name = device->name;
    return sync_after_registration(state, store, device->id, run, stop);
  }();
  if (!sync) run.trouble = fmt::format(fmt::runtime(sentence::kCouldNotSync), sync.error().message);
  return run;
}

Result<SyncStatus> sync_status(store::Index& index) {
  auto store = index.store();
  if (!store) return fail(std::move(store.error()));
  SyncStatus status;
  // A last run that cannot be fetched or parsed only leaves `last` empty, whereas failing counts
  // below fail the whole call.
  if (auto stored = store::sync_get(**store, kLastRunKey); stored && *stored) {
    if (auto run = text::read_json<SyncRun>(**stored)) status.last = std::move(*run);
  }
  auto counts = store::pulled_counts(**store);
  if (!counts) return fail(std::move(counts.error()));
  status.received = std::move(*counts);
  return status;
}

}  // namespace ovel::gensync
