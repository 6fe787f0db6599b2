// Left-out messages and failed body fetches (see skipped.h).
#include "store/mail/skipped.h"

#include <algorithm>
#include <unordered_map>

#include "store/keys.h"
#include "store/settings.h"

namespace ovel::store {
namespace {

// The list as stored: {"not_shown": n, "messages": [...]}, or the bare
// array an earlier program wrote. Entries that do not read are dropped, a
// record that does not read at all is empty.
struct StoredList {
  // Oldest first: record_skipped appends at the end and trims from the front.
  std::vector<SkippedMessage> messages;
  // Entries trimmed from the front so far. forget_skipped and note_body_fetches leave it as it is,
  // since the ids behind it are no longer stored.
  std::uint64_t not_shown = 0;

  // rewrite compares the list before and after a change with this to decide whether to write it.
  friend bool operator==(const StoredList&, const StoredList&) = default;
};

// Reports no error: text that does not parse gives the same empty list as no record. An object
// without "messages" still yields its not_shown, and a bare array leaves that count at 0.
StoredList read_list(const std::optional<std::string>& stored) {
  StoredList out;
  if (!stored) return out;
  auto json = text::parse_json(*stored);
  if (!json) return out;
  const text::Json* entries = &*json;
  if (json->is_object()) {
    if (auto n = text::field::count(*json, "not_shown"); n && *n) out.not_shown = **n;
    auto it = json->find("messages");
    if (it == json->end()) return out;
    entries = &*it;
  }
  if (!entries->is_array()) return out;
  for (const text::Json& e : *entries) {
    if (!e.is_object()) continue;
    auto id = text::field::string(e, "id");
    auto folder = text::field::string(e, "folder");
    auto uid = text::field::count(e, "uid");
    auto reason = text::field::string(e, "reason");
    auto at = text::field::string(e, "at");
    // Only the id must hold a value. The other fields may come back without one, but an entry
    // where one of them fails to read is dropped.
    if (!id || !*id || !folder || !uid || !reason || !at) continue;
    std::optional<std::uint32_t> uid32;
    // A UID too large for 32 bits is left out instead of cut down: 4294967296 gives an entry
    // without a UID, not one with UID 0.
    if (*uid && **uid <= UINT32_MAX) uid32 = static_cast<std::uint32_t>(**uid);
    out.messages.push_back({std::move(**id), std::move(*folder), uid32, reason->value_or(""), at->value_or("")});
  }
  return out;
}

FailedBodies read_tries(const std::optional<std::string>& stored) {
  FailedBodies out;
  if (!stored) return out;
  auto json = text::parse_json(*stored);
  if (!json || !json->is_object()) return out;
  for (const auto& [id, e] : json->items()) {
    if (!e.is_object()) continue;
    auto tries = text::field::count(e, "tries");
    auto last = text::field::string(e, "last");
    auto at = text::field::string(e, "at");
    // A count must lie between 1 and UINT32_MAX, or the entry is dropped and the message starts
    // again from no failures. `last` and `at` may lack a value and then read as empty.
    if (!tries || !*tries || !last || !at || **tries == 0 || **tries > UINT32_MAX) continue;
    out[id] = {static_cast<std::uint32_t>(**tries), last->value_or(""), at->value_or("")};
  }
  return out;
}

// Writes the object form only, so a bare array is converted the first time its list changes.
std::string write_list(const StoredList& list) {
  text::Json messages = text::Json::array();
  for (const SkippedMessage& m : list.messages) messages.push_back(m);
  text::Json j = text::Json::object();
  j["not_shown"] = list.not_shown;
  j["messages"] = std::move(messages);
  return text::dump_json(j);
}

std::string write_tries(const FailedBodies& tries) {
  text::Json j = text::Json::object();
  for (const auto& [id, t] : tries) j[id] = {{"tries", t.tries}, {"last", t.last}, {"at", t.at}};
  return text::dump_json(j);
}

// Reads both records of `account` in a write transaction, lets
// `change(list, tries, conn)` alter them, and writes back the ones it
// changed.
template <class Change>
Status rewrite(Store& store, std::string_view account, std::stop_token stop, Change&& change) {
  auto guard = store.lock(stop);
  if (!guard) return fail(guard.error());
  Conn& conn = guard->conn();
  auto tx = Tx::write(conn);
  if (!tx) return fail(tx.error());
  const std::string list_key = key::mail_skipped(account);
  const std::string tries_key = key::mail_body_tries(account);
  auto list_text = read_state(conn, list_key);
  if (!list_text) return fail(list_text.error());
  auto tries_text = read_state(conn, tries_key);
  if (!tries_text) return fail(tries_text.error());
  StoredList list = read_list(*list_text);
  FailedBodies tries = read_tries(*tries_text);
  // Copies taken before `change` runs, so that an untouched record costs no write.
  const StoredList list_before = list;
  const FailedBodies tries_before = tries;
  // A failed change returns before either record is written.
  if (Status s = change(list, tries, conn); !s) return s;
  const std::string now = now_iso();
  if (list != list_before) {
    // The record goes only when both parts are empty: with no messages left but not_shown at 3 it
    // is still written, or the 3 would be lost.
    auto s = list.messages.empty() && list.not_shown == 0 ? delete_state(conn, list_key)
                                                           : write_state(conn, list_key, write_list(list), now);
    if (!s) return s;
  }
  if (tries != tries_before) {
    auto s = tries.empty() ? delete_state(conn, tries_key) : write_state(conn, tries_key, write_tries(tries), now);
    if (!s) return s;
  }
  return tx->commit();
}

}  // namespace

// This is also the stored form: write_list goes through it and read_list looks up the same keys,
// so renaming one here would make existing entries unreadable.
void to_json(text::Json& j, const SkippedMessage& m) {
  j = text::Json::object();
  j["id"] = m.id;
  j["folder"] = text::nullable(m.folder);
  j["uid"] = text::nullable(m.uid);
  j["reason"] = m.reason;
  j["at"] = m.at;
}

// Merges the batch within itself first, then into the stored list, then trims. The answer is set
// inside the change but returned only once the commit has succeeded.
Result<std::uint64_t> record_skipped(Store& store, std::string_view account, std::span<const SkippedMessage> messages,
                                     std::stop_token stop) {
  if (messages.empty()) return 0;
  std::uint64_t fresh_ids = 0;
  auto s = rewrite(store, account, stop, [&](StoredList& list, FailedBodies&, Conn&) -> Status {
    // One entry per id, the last word on it kept.
    std::vector<SkippedMessage> adding;
    // Maps an id to its place in `adding`. The keys view the caller's `messages`, so they stay
    // valid while `adding` grows and when its entries are moved out.
    std::unordered_map<std::string_view, std::size_t> at;
    const std::string now = now_iso();
    for (const SkippedMessage& m : messages) {
      // A repeated id keeps its first place with its last content: a, b, a gives the second a,
      // then b.
      auto [it, fresh] = at.try_emplace(m.id, adding.size());
      if (fresh) adding.push_back(m);
      else adding[it->second] = m;
      if (adding[it->second].at.empty()) adding[it->second].at = now;
    }
    // Must run before the insert below, which would otherwise put the new entries within reach of
    // this erase.
    const auto replaced = std::erase_if(list.messages, [&](const SkippedMessage& m) { return at.contains(m.id); });
    // With 3 distinct ids of which 1 was listed, 1 entry is replaced and the answer is 2.
    fresh_ids = adding.size() - replaced;
    list.messages.insert(list.messages.end(), std::make_move_iterator(adding.begin()),
                         std::make_move_iterator(adding.end()));
    if (list.messages.size() <= kSkippedKept) return {};
    // The oldest are no longer shown but still counted. A body given up
    // whose entry goes stays given up: its count is kept, so it is not
    // tried first again on every pass.
    const auto drop = static_cast<std::ptrdiff_t>(list.messages.size() - kSkippedKept);
    // With 498 entries listed and 5 new ones there are 503, so the first 3 go and not_shown grows
    // by 3. A batch larger than kSkippedKept loses its own earliest entries too.
    list.messages.erase(list.messages.begin(), list.messages.begin() + drop);
    list.not_shown += static_cast<std::uint64_t>(drop);
    return {};
  });
  if (!s) return fail(s.error());
  return fresh_ids;
}

Result<std::vector<SkippedMessage>> skipped_messages(Store& store, std::string_view account) {
  auto stored = sync_get(store, key::mail_skipped(account));
  if (!stored) return fail(stored.error());
  return read_list(*stored).messages;
}

Result<std::uint64_t> skipped_not_shown(Store& store, std::string_view account) {
  auto stored = sync_get(store, key::mail_skipped(account));
  if (!stored) return fail(stored.error());
  return read_list(*stored).not_shown;
}

Result<std::uint64_t> forget_skipped(Store& store, std::string_view account, std::string_view prefix,
                                     std::span<const std::string> ids, std::stop_token stop) {
  std::uint64_t gone = 0;
  auto s = rewrite(store, account, stop, [&](StoredList& list, FailedBodies& tries, Conn&) -> Status {
    auto matches = [&](std::string_view id) {
      // Every id starts with the empty prefix, so without the first test a call by `ids` alone
      // would clear both records.
      return (!prefix.empty() && id.starts_with(prefix)) || std::ranges::find(ids, id) != ids.end();
    };
    gone = std::erase_if(list.messages, [&](const SkippedMessage& m) { return matches(m.id); });
    // The failure counts of matching ids go too, but the answer covers only the list entries.
    std::erase_if(tries, [&](const auto& entry) { return matches(entry.first); });
    return {};
  });
  if (!s) return fail(s.error());
  return gone;
}

// Flattens the message's fields beside the account's instead of nesting them.
void to_json(text::Json& j, const AccountSkipped& s) {
  j = text::Json::object();
  j["account"] = s.account;
  j["address"] = text::nullable(s.address);
  j["id"] = s.message.id;
  j["folder"] = text::nullable(s.message.folder);
  j["uid"] = text::nullable(s.message.uid);
  j["reason"] = s.message.reason;
  j["at"] = s.message.at;
}

void to_json(text::Json& j, const AllSkipped& s) {
  text::Json messages = text::Json::array();
  for (const AccountSkipped& m : s.messages) messages.push_back(m);
  j = text::Json::object();
  j["messages"] = std::move(messages);
  // Spelled differently from the stored "not_shown", which read_list expects; the two forms are
  // not interchangeable.
  j["notShown"] = s.not_shown;
}

Result<AllSkipped> all_skipped(Store& store) {
  auto reader = store.read();
  if (!reader) return fail(reader.error());
  // The key of an empty account is the part all these keys share. With "mail.skipped." (13
  // characters) the account starts at character 14, which is what length(?1) + 1 gives. The left
  // join keeps lists whose account has no mail_accounts row, with no address.
  const std::string prefix = key::mail_skipped("");
  auto st = reader->conn().prepare(
      "SELECT substr(s.key, length(?1) + 1), s.value, a.address FROM sync_state s "
      "LEFT JOIN mail_accounts a ON a.id = substr(s.key, length(?1) + 1) "
      "WHERE substr(s.key, 1, length(?1)) = ?1");
  if (!st) return fail(st.error());
  st->bind(1, prefix);
  AllSkipped out;
  auto walked = st->rows([&](const Stmt& row) {
    const std::string account = row.text(0).value_or("");
    const std::optional<std::string> address = row.text(2);
    StoredList list = read_list(row.text(1));
    out.not_shown += list.not_shown;
    for (SkippedMessage& m : list.messages) out.messages.push_back({account, address, std::move(m)});
  });
  if (!walked) return fail(walked.error());
  // Compares the times as text, which follows time order for UTC stamps of one format. Entries
  // with an empty `at` come last, and equal times keep the order in which they were read.
  std::ranges::stable_sort(out.messages,
                           [](const AccountSkipped& a, const AccountSkipped& b) { return a.message.at > b.message.at; });
  return out;
}

Result<FailedBodies> failed_bodies(Store& store, std::string_view account, std::stop_token stop) {
  auto stored = sync_get(store, key::mail_body_tries(account));
  if (!stored) return fail(stored.error());
  FailedBodies tries = read_tries(*stored);
  // With nothing counted the call ends here, without taking the write lock.
  if (tries.empty()) return tries;
  FailedBodies now;
  // Works on the record as read again under the lock, not on `tries`, which may be out of date by
  // now.
  auto s = rewrite(store, account, stop, [&](StoredList&, FailedBodies& record, Conn& conn) -> Status {
    auto st = conn.prepare("SELECT 1 FROM messages WHERE id = ?1");
    if (!st) return fail(st.error());
    for (auto it = record.begin(); it != record.end();) {
      st->reset();
      st->bind(1, it->first);
      auto there = st->step();
      if (!there) return fail(there.error());
      // erase hands back the next entry; stepping on from the erased iterator would be invalid.
      it = *there ? std::next(it) : record.erase(it);
    }
    // Taken after the pruning, and returned only if the commit succeeds.
    now = record;
    return {};
  });
  if (!s) return fail(s.error());
  return now;
}

Result<FailedBodies> note_body_fetches(Store& store, std::string_view account,
                                       std::span<const std::pair<std::string, std::string>> failed,
                                       std::span<const std::string> settled, std::stop_token stop) {
  FailedBodies now;
  auto s = rewrite(store, account, stop, [&](StoredList& list, FailedBodies& tries, Conn&) -> Status {
    // Settled ids go before failures are counted, so an id in both lists ends with 1 try, whatever
    // it had before.
    for (const std::string& id : settled) tries.erase(id);
    // A message given up whose text came in after all is no longer left out.
    if (!settled.empty())
      std::erase_if(list.messages,
                    [&](const SkippedMessage& m) { return std::ranges::find(settled, m.id) != settled.end(); });
    // One stamp for the whole batch, so its failures share the same time.
    const std::string stamp = now_iso();
    for (const auto& [id, sentence] : failed) {
      // Creates a missing entry with 0 tries, which the increment turns into 1. An id given twice
      // in `failed` counts twice and keeps the later sentence.
      FailedBody& t = tries[id];
      ++t.tries;
      t.last = sentence;
      t.at = stamp;
    }
    now = tries;
    return {};
  });
  if (!s) return fail(s.error());
  return now;
}

}  // namespace ovel::store
