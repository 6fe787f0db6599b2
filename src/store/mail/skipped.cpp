// Left-out messages and failed body fetches (see skipped.h).
#include "store/mail/skipped.h"

#include <algorithm>
#include <unordered_map>

#include "store/keys.h"
#include "store/settings.h"

namespace ovel::store {
namespace {

// The list as stored; entries that do not read are dropped, a record that
// does not read at all is empty.
std::vector<SkippedMessage> read_list(const std::optional<std::string>& stored) {
  std::vector<SkippedMessage> out;
  if (!stored) return out;
  auto json = text::parse_json(*stored);
  if (!json || !json->is_array()) return out;
  for (const text::Json& e : *json) {
    if (!e.is_object()) continue;
    auto id = text::field::string(e, "id");
    auto folder = text::field::string(e, "folder");
    auto uid = text::field::count(e, "uid");
    auto reason = text::field::string(e, "reason");
    auto at = text::field::string(e, "at");
    if (!id || !*id || !folder || !uid || !reason || !at) continue;
    std::optional<std::uint32_t> uid32;
    if (*uid && **uid <= UINT32_MAX) uid32 = static_cast<std::uint32_t>(**uid);
    out.push_back({std::move(**id), std::move(*folder), uid32, reason->value_or(""), at->value_or("")});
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
    if (!tries || !*tries || !last || **tries == 0 || **tries > UINT32_MAX) continue;
    out[id] = {static_cast<std::uint32_t>(**tries), last->value_or("")};
  }
  return out;
}

std::string write_list(const std::vector<SkippedMessage>& list) {
  text::Json j = text::Json::array();
  for (const SkippedMessage& m : list) j.push_back(m);
  return text::dump_json(j);
}

std::string write_tries(const FailedBodies& tries) {
  text::Json j = text::Json::object();
  for (const auto& [id, t] : tries) j[id] = {{"tries", t.tries}, {"last", t.last}};
  return text::dump_json(j);
}

// Reads both records of `account` in a write transaction, lets `change`
// alter them, and writes back the ones it changed.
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
  std::vector<SkippedMessage> list = read_list(*list_text);
  FailedBodies tries = read_tries(*tries_text);
  const std::vector<SkippedMessage> list_before = list;
  const FailedBodies tries_before = tries;
  change(list, tries);
  const std::string now = now_iso();
  if (list != list_before) {
    auto s = list.empty() ? delete_state(conn, list_key) : write_state(conn, list_key, write_list(list), now);
    if (!s) return s;
  }
  if (tries != tries_before) {
    auto s = tries.empty() ? delete_state(conn, tries_key) : write_state(conn, tries_key, write_tries(tries), now);
    if (!s) return s;
  }
  return tx->commit();
}

}  // namespace

void to_json(text::Json& j, const SkippedMessage& m) {
  j = text::Json::object();
  j["id"] = m.id;
  j["folder"] = text::nullable(m.folder);
  j["uid"] = text::nullable(m.uid);
  j["reason"] = m.reason;
  j["at"] = m.at;
}

Status record_skipped(Store& store, std::string_view account, std::span<const SkippedMessage> messages,
                      std::stop_token stop) {
  if (messages.empty()) return {};
  return rewrite(store, account, stop, [&](std::vector<SkippedMessage>& list, FailedBodies& tries) {
    // One entry per id, the last word on it kept.
    std::vector<SkippedMessage> adding;
    std::unordered_map<std::string_view, std::size_t> at;
    const std::string now = now_iso();
    for (const SkippedMessage& m : messages) {
      auto [it, fresh] = at.try_emplace(m.id, adding.size());
      if (fresh) adding.push_back(m);
      else adding[it->second] = m;
      if (adding[it->second].at.empty()) adding[it->second].at = now;
    }
    std::erase_if(list, [&](const SkippedMessage& m) { return at.contains(m.id); });
    list.insert(list.end(), std::make_move_iterator(adding.begin()), std::make_move_iterator(adding.end()));
    if (list.size() <= kSkippedKept) return;
    // A body given up whose entry goes is tried again: it drops out of the
    // list only when the list is full, and then it is better tried than lost.
    const auto drop = static_cast<std::ptrdiff_t>(list.size() - kSkippedKept);
    for (auto it = list.begin(); it != list.begin() + drop; ++it) tries.erase(it->id);
    list.erase(list.begin(), list.begin() + drop);
  });
}

Result<std::vector<SkippedMessage>> skipped_messages(Store& store, std::string_view account) {
  auto stored = sync_get(store, key::mail_skipped(account));
  if (!stored) return fail(stored.error());
  return read_list(*stored);
}

Result<std::uint64_t> forget_skipped(Store& store, std::string_view account, std::string_view prefix,
                                     std::span<const std::string> ids, std::stop_token stop) {
  std::uint64_t gone = 0;
  auto s = rewrite(store, account, stop, [&](std::vector<SkippedMessage>& list, FailedBodies& tries) {
    auto matches = [&](std::string_view id) {
      return (!prefix.empty() && id.starts_with(prefix)) || std::ranges::find(ids, id) != ids.end();
    };
    gone = std::erase_if(list, [&](const SkippedMessage& m) { return matches(m.id); });
    std::erase_if(tries, [&](const auto& entry) { return matches(entry.first); });
  });
  if (!s) return fail(s.error());
  return gone;
}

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

Result<std::vector<AccountSkipped>> all_skipped(Store& store) {
  auto reader = store.read();
  if (!reader) return fail(reader.error());
  const std::string prefix = key::mail_skipped("");
  auto st = reader->conn().prepare(
      "SELECT substr(s.key, length(?1) + 1), s.value, a.address FROM sync_state s "
      "LEFT JOIN mail_accounts a ON a.id = substr(s.key, length(?1) + 1) "
      "WHERE substr(s.key, 1, length(?1)) = ?1");
  if (!st) return fail(st.error());
  st->bind(1, prefix);
  std::vector<AccountSkipped> out;
  auto walked = st->rows([&](const Stmt& row) {
    const std::string account = row.text(0).value_or("");
    const std::optional<std::string> address = row.text(2);
    for (SkippedMessage& m : read_list(row.text(1))) out.push_back({account, address, std::move(m)});
  });
  if (!walked) return fail(walked.error());
  std::ranges::stable_sort(out,
                           [](const AccountSkipped& a, const AccountSkipped& b) { return a.message.at > b.message.at; });
  return out;
}

Result<FailedBodies> failed_bodies(Store& store, std::string_view account) {
  auto stored = sync_get(store, key::mail_body_tries(account));
  if (!stored) return fail(stored.error());
  return read_tries(*stored);
}

Result<FailedBodies> note_body_fetches(Store& store, std::string_view account,
                                       std::span<const std::pair<std::string, std::string>> failed,
                                       std::span<const std::string> settled, std::stop_token stop) {
  FailedBodies now;
  auto s = rewrite(store, account, stop, [&](std::vector<SkippedMessage>&, FailedBodies& tries) {
    for (const std::string& id : settled) tries.erase(id);
    for (const auto& [id, sentence] : failed) {
      FailedBody& t = tries[id];
      ++t.tries;
      t.last = sentence;
    }
    now = tries;
  });
  if (!s) return fail(s.error());
  return now;
}

}  // namespace ovel::store
