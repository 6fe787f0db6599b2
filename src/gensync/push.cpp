// The push, its batches and cursors, and publishing a document (push.h).
#include "gensync/push.h"

#include <fmt/format.h>

#include <algorithm>
#include <climits>

#include "cloud/calls.h"
#include "devices/api.h"
#include "devices/brief_lock.h"
#include "devices/registration.h"
#include "gensync/sentences.h"
#include "store/mail/accounts.h"
#include "store/settings.h"
#include "text/unicode.h"

namespace ovel::gensync {
namespace {

// Sends envelopes to the sync service and remembers, for each of the two derived kinds, how far it
// got. Summaries and obligations past their cursor are paired with a cursor key and given to
// push_kind, which splits them into batches, posts each one and moves the cursor after it. A
// cursor stands for everything up to it, so pairs must arrive ordered by updated_at and then key,
// or some would be skipped. A generated document uses no cursor: publish posts it alone, and for a
// brief refused as stale takes the day's lock and posts once more.
constexpr std::string_view kPushPath = "/v1/sync/push";
constexpr std::size_t kQuotedCharacters = 200;
constexpr std::string_view kFreeTier = "free";

cloud::CloudError other(std::string message) { return cloud::CloudError::other(std::move(message)); }

// The compact JSON length of the envelope, or none when it cannot be written.
std::optional<std::size_t> measured(const Envelope& e) {
  try {
    // Measured without sorting the keys, since their order does not change the length.
    return text::dump_json(text::to_json(e)).size();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The instant decides and the key breaks ties. Past the cursor (t2, b), (t2, c) is after it, while
// (t2, b) itself and (t1, z) are not, so the last item sent is not sent again. An empty cursor
// lets every item with an instant through.
bool after(std::string_view at, std::string_view id, const Cursor& c) { return at != c.at ? at > c.at : id > c.key; }

}  // namespace

// A missing tier counts as unpaid; any name other than "free" counts as paid, including one this
// code does not know.
bool paid_tier(const std::optional<std::string>& tier) { return tier && *tier != kFreeTier; }

CloudResult<PushAnswer> read_push_answer(std::string_view body) {
  auto answer = text::read_json<PushAnswer>(body);
  if (!answer) return std::unexpected(other(fmt::format(fmt::runtime(sentence::kUnreadablePush), answer.error())));
  return std::move(*answer);
}

// The kind chosen here steers the callers: Refused lets push_kind go on with the next batch, Stale
// lets publish try the brief lock, and the Other of a removed device ends the push.
cloud::CloudError push_refusal(std::uint16_t status, std::string_view body) {
  switch (status) {
    case 400: {
      std::string said;
      auto parsed = text::parse_json(body);
      // Only an object with a text under "error" is quoted from; an array, or an error that is a
      // number, falls back to the start of the raw body, made valid UTF-8 before it is cut by
      // characters.
      if (parsed && parsed->is_object() && parsed->contains("error") && (*parsed)["error"].is_string()) {
        said = (*parsed)["error"].get<std::string>();
      } else {
        said = std::string(text::take_code_points(text::to_valid_utf8(body), kQuotedCharacters));
      }
      return {cloud::CloudErrorKind::Refused, fmt::format(fmt::runtime(sentence::kBatchRefused), said)};
    }
    case 409:
      return {cloud::CloudErrorKind::Stale, std::string(sentence::kLockLost)};
    case 410:
      return other(std::string(sentence::kDeviceRemoved));
    default:
      return cloud::classify(status, body);
  }
}

// An error stands for the request as a whole, which is why push_kind counts a refused batch by its
// size.
CloudResult<std::vector<PushResult>> push(auth::AuthState& state, std::string_view device_id,
                                          std::span<const Envelope> envelopes, std::stop_token stop) {
  text::Json items = text::Json::array();
  for (const Envelope& e : envelopes) items.push_back(wire_json(e));
  text::Json body = text::Json::object();
  body["device_id"] = std::string(device_id);
  body["items"] = std::move(items);
  auto answer = devices::send(state, "POST", kPushPath, body, std::move(stop));
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (answer->status != 200) return std::unexpected(push_refusal(answer->status, answer->body));
  auto read = read_push_answer(answer->body);
  if (!read) return std::unexpected(std::move(read.error()));
  return std::move(read->results);
}

// Fills batches in the order given, which the cursors depend on. With a byte limit of 100, sizes
// 60, 30 and 20 give two batches: 60 + 30 fits, and adding 20 would make 110. The sum covers the
// envelopes alone, not the body around them.
std::vector<Batch> batches_of(std::vector<Pair> pairs) {
  std::vector<Batch> out;
  Batch current;
  std::size_t bytes = 0;
  for (Pair& pair : pairs) {
    const auto size = measured(pair.envelope);
    // An envelope that cannot be measured, or is over the limit by itself, joins no batch and
    // shows in none of the run's counts.
    if (!size || *size > kBatchBytes) continue;
    // The check for an empty batch keeps one from being emitted; push_kind calls back() on each.
    if (!current.empty() && (current.size() >= kBatchItems || bytes + *size > kBatchBytes)) {
      out.push_back(std::move(current));
      // A moved-from vector has no guaranteed content, so it is emptied explicitly before reuse.
      current.clear();
      bytes = 0;
    }
    current.push_back(std::move(pair));
    bytes += *size;
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

// Splits at the first bar: "t1|a|b" gives the instant t1 and the key "a|b". A key may therefore
// hold a bar, an instant may not. A text without a bar is the empty cursor, the very beginning.
Cursor parse_cursor(std::string_view stored) {
  const auto bar = stored.find('|');
  if (bar == std::string_view::npos) return {};
  return {std::string(stored.substr(0, bar)), std::string(stored.substr(bar + 1))};
}

Cursor read_cursor(store::Store& store, std::string_view key) {
  auto stored = store::sync_get(store, key);
  if (!stored || !*stored) return {};
  return parse_cursor(**stored);
}

void write_cursor(store::Store& store, std::string_view key, std::string_view at, std::string_view cursor_key,
                  std::stop_token stop) {
  (void)store::sync_set(store, key, fmt::format("{}|{}", at, cursor_key), std::move(stop));
}

// The cursor is good for one account only, so another account, or an owner that cannot be read,
// starts from the beginning. The cursor is cleared before the new owner is written: if the run
// ends between the two, the old owner still stands and the next run resets again. The other way
// round, the old cursor would pass for the new account's.
Cursor obligation_cursor(store::Store& store, std::string_view account, std::stop_token stop) {
  auto owner = store::sync_get(store, kObligationAccountKey);
  if (owner && *owner && **owner == account) return read_cursor(store, kObligationCursorKey);
  (void)store::sync_set(store, kObligationCursorKey, "", stop);
  (void)store::sync_set(store, kObligationAccountKey, account, std::move(stop));
  return {};
}

std::vector<Envelope> obligations_after(std::span<const store::LedgerEntry> entries, const Cursor& cursor,
                                        bool with_evidence) {
  std::vector<Envelope> out;
  for (const store::LedgerEntry& entry : entries) {
    auto e = obligation_envelope(entry, with_evidence);
    // Compares the wire id, which is also what push_obligations uses as the cursor key.
    if (e && after(e->updated_at, e->id, cursor)) out.push_back(std::move(*e));
  }
  // Must be the same order as in after(), because push_kind takes the last pair of a batch as the
  // new cursor.
  std::stable_sort(out.begin(), out.end(), [](const Envelope& a, const Envelope& b) {
    return a.updated_at != b.updated_at ? a.updated_at < b.updated_at : a.id < b.id;
  });
  return out;
}

CloudStatus push_kind(auth::AuthState& state, store::Store& store, std::string_view device_id, std::string_view key,
                      std::vector<Pair> pairs, SyncRun& run, std::stop_token stop) {
  for (const Batch& batch : batches_of(std::move(pairs))) {
    std::vector<Envelope> envelopes;
    envelopes.reserve(batch.size());
    for (const Pair& p : batch) envelopes.push_back(p.envelope);
    auto results = push(state, device_id, envelopes, stop);
    if (results) {
      for (const PushResult& r : *results) {
        // An item with any other status is counted neither as pushed nor as stale.
        if (r.status == kAccepted)
          ++run.pushed;
        else if (r.status == kStale)
          ++run.stale;
      }
    } else if (results.error().kind == cloud::CloudErrorKind::Refused) {
      // A refused batch is counted whole and the cursor still moves past it, so it does not hold
      // up the batches behind it on every run.
      run.refused += batch.size();
    } else {
      // Leaves before the cursor is written: if the second of three batches fails here, the first
      // stays done and the next run starts with the second.
      return std::unexpected(std::move(results.error()));
    }
    write_cursor(store, key, batch.back().envelope.updated_at, batch.back().cursor_key, stop);
  }
  return {};
}

CloudStatus push_summaries(auth::AuthState& state, store::Store& store, std::string_view device_id, SyncRun& run,
                           std::stop_token stop) {
  const Cursor cursor = read_cursor(store, kSummaryCursorKey);
  // One row more than the limit is asked for, just to learn whether anything is left for another
  // run.
  auto rows = store::summaries_to_sync(store, store::SummaryCursor{cursor.at, cursor.key},
                                       static_cast<std::int64_t>(kPushLimit + 1), stop);
  if (!rows) return std::unexpected(other(std::move(rows.error())));
  if (rows->size() > kPushLimit) {
    run.more = true;
    rows->resize(kPushLimit);
  }
  if (rows->empty()) return {};
  std::vector<Pair> pairs;
  pairs.reserve(rows->size());
  for (const store::SummaryToSync& row : *rows) {
    // A blank summary gives no envelope. The cursor key is the row's own id, not the wire id,
    // since the cursor goes back into summaries_to_sync.
    if (auto e = summary_envelope(row)) pairs.push_back({row.id, std::move(*e)});
  }
  if (auto pushed = push_kind(state, store, device_id, kSummaryCursorKey, std::move(pairs), run, stop); !pushed)
    return pushed;
  // Moves the cursor past rows at the end that were never sent, such as blank summaries, which
  // would otherwise be read again on every run. It comes only after every batch went through or
  // was refused.
  write_cursor(store, kSummaryCursorKey, rows->back().updated_at, rows->back().id, std::move(stop));
  return {};
}

CloudStatus push_obligations(auth::AuthState& state, store::Store& store, std::string_view device_id, SyncRun& run,
                             std::stop_token stop) {
  auto account = store::mail_account(store);
  if (!account) return std::unexpected(other(std::move(account.error())));
  // No mail account means no obligations to push, which is not a failure.
  if (!*account) return {};
  const Cursor cursor = obligation_cursor(store, **account, stop);
  auto scope = store::sync_get(store, kAccountIdKey);
  // Evidence ids go along only when the stored account id equals the mail account; if it is absent
  // or unreadable they are left out.
  const bool with_evidence = scope && *scope && **scope == **account;
  // Takes the whole ledger, settled entries too, so that a ruling of "done" is also sent. The
  // limit may only be applied after filtering and sorting, or entries still to be sent could be
  // cut off.
  auto entries = store::ledger(store, store::AccountId(**account), /*include_settled=*/true, SIZE_MAX);
  if (!entries) return std::unexpected(other(std::move(entries.error())));

  std::vector<Envelope> envelopes = obligations_after(*entries, cursor, with_evidence);
  if (envelopes.size() > kPushLimit) {
    run.more = true;
    envelopes.resize(kPushLimit);
  }
  std::vector<Pair> pairs;
  pairs.reserve(envelopes.size());
  for (Envelope& e : envelopes) {
    // Copied first, because the envelope holding the id is moved on the next line.
    std::string key = e.id;
    pairs.push_back({std::move(key), std::move(e)});
  }
  return push_kind(state, store, device_id, kObligationCursorKey, std::move(pairs), run, std::move(stop));
}

Result<std::optional<PushResult>> publish(auth::AuthState& state, store::Store& store, const store::GeneratedDoc& doc,
                                          std::stop_token stop) {
  // Parsed before anything is sent, so a document that is not JSON fails without a request.
  auto data = text::parse_json(doc.data);
  if (!data) return fail(fmt::format(fmt::runtime(sentence::kNotJson), data.error()));
  // Removed from the parsed copy only; the stored document keeps it.
  if (data->is_object()) data->erase("coverage");
  const Envelope envelope =
      doc_envelope(doc.kind, doc.id, doc.for_date, std::move(*data), doc.generated_at, doc.updated_at);

  auto account = cloud::me(state, stop);
  if (!account) return fail(std::move(account.error().message));
  // Not an error: the caller gets no result, just as when the service answers with an empty list.
  if (!paid_tier(account->tier)) return std::nullopt;
  auto device = devices::device_id(state, store, stop);
  if (!device) return fail(std::move(device.error().message));

  auto last_of = [](std::vector<PushResult>& results) -> std::optional<PushResult> {
    if (results.empty()) return std::nullopt;
    return std::move(results.back());
  };
  auto first = push(state, *device, std::span(&envelope, 1), stop);
  if (first) return last_of(*first);
  // Only a brief that met a lost lock is worth a second try; any other failure is final.
  if (first.error().kind != cloud::CloudErrorKind::Stale || envelope.kind != store::kBriefKind)
    return fail(std::move(first.error().message));

  const std::string day = envelope.for_date.value_or(envelope.id);
  auto lock = devices::acquire_brief_lock(state, store, day, stop);
  if (!lock) return fail(std::move(lock.error().message));
  // The lock is held elsewhere, so the brief is not sent again and the error names the other
  // computer if its name is known.
  if (lock->kind != devices::LockOutcome::Kind::Acquired) {
    const std::string name = lock->lock.device_name.value_or(std::string(sentence::kAnotherComputer));
    return fail(fmt::format(fmt::runtime(sentence::kSomeoneElseWrites), name));
  }
  // The same envelope goes out a second time and there is no third: another stale answer is
  // returned as the error.
  auto second = push(state, *device, std::span(&envelope, 1), std::move(stop));
  if (!second) return fail(std::move(second.error().message));
  return last_of(*second);
}

}  // namespace ovel::gensync
