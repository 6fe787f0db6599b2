// Owner identity and aliases (see owner.h).
#include "store/mail/owner.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "store/keys.h"
#include "store/sentences.h"
#include "store/settings.h"
#include "text/unicode.h"

namespace ovel::store {
namespace {

// Merges the founder's addresses from several stored sources and edits the aliases among them. Two
// state keys hold comma-separated text, which split_commas takes apart; the other sources are
// one-column queries run through column. owner_emails calls the single-source readers in turn and
// drops repeats with listed, so the order of its calls decides whose spelling of an address
// survives. Both alias edits normalise their input and then go through change_aliases, which holds
// the lock and one write transaction from reading the list to committing it.
std::vector<std::string> split_commas(std::string_view value) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = value.find(',', start);
    const std::string_view piece = value.substr(start, comma == std::string_view::npos ? comma : comma - start);
    if (!piece.empty()) out.emplace_back(piece);
    if (comma == std::string_view::npos) return out;
    start = comma + 1;
  }
}

// The separator depends on out already holding text, so an empty first item would lose its comma.
// The aliases joined here are never empty: parse_aliases drops empty ones and add_owner_alias
// refuses them.
std::string join_commas(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += ',';
    out += item;
  }
  return out;
}

std::string normalise(std::string_view address) { return text::to_lower(text::trim(address)); }

std::vector<std::string> parse_aliases(const std::optional<std::string>& value) {
  std::vector<std::string> out;
  if (!value) return out;
  for (const auto& piece : split_commas(*value)) {
    std::string alias = normalise(piece);
    if (!alias.empty()) out.push_back(std::move(alias));
  }
  return out;
}

// The shape rules of an alias, over the trimmed, lower-cased candidate. Only
// the domain is held to more than the character rules: mailboxes with dots
// anywhere before the at sign exist.
bool looks_like_address(std::string_view c) {
  // The limit counts bytes of UTF-8, so an address with accented letters reaches it in fewer
  // characters.
  if (c.empty() || c.size() > 254) return false;
  for (char32_t cp : text::to_u32(c)) {
    // A comma must be refused because the aliases are stored joined by commas: one inside an alias
    // would come back as two entries.
    if (text::is_white_space(cp) || cp == U'"' || cp == U',' || cp == U'<' || cp == U'>') return false;
  }
  const std::size_t at = c.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  const std::string_view domain = c.substr(at + 1);
  if (domain.empty() || domain.find('@') != std::string_view::npos || domain.find('.') == std::string_view::npos) {
    return false;
  }
  return domain.front() != '.' && c.back() != '.' && domain.find("..") == std::string_view::npos;
}

bool listed(const std::vector<std::string>& list, std::string_view address) {
  const std::string folded = text::to_lower_ascii(address);
  return std::ranges::any_of(list, [&](const std::string& e) { return text::to_lower_ascii(e) == folded; });
}

Result<std::vector<std::string>> column(Store& store, std::string_view sql) {
  auto reader = store.read();
  if (!reader) return fail(reader.error());
  auto st = reader->conn().prepare(sql);
  if (!st) return fail(st.error());
  std::vector<std::string> out;
  auto walked = st->rows([&](const Stmt& row) { out.push_back(row.text(0).value_or("")); });
  if (!walked) return fail(walked.error());
  return out;
}

// Reads the aliases, lets `change` edit them, and writes the result back in
// the same write transaction. `change` answers whether to write: false
// leaves the key untouched.
template <class F>
Result<std::vector<std::string>> change_aliases(Store& store, F&& change) {
  auto guard = store.lock();
  if (!guard) return fail(guard.error());
  Conn& conn = guard->conn();
  auto tx = Tx::write(conn);
  if (!tx) return fail(tx.error());
  auto stored = read_state(conn, key::kOwnerAliases);
  if (!stored) return fail(stored.error());
  std::vector<std::string> aliases = parse_aliases(*stored);
  Result<bool> write = change(aliases);
  if (!write) return fail(write.error());
  // Nothing has been written yet, so returning without a commit loses no change.
  if (!*write) return aliases;
  Status s = aliases.empty() ? delete_state(conn, key::kOwnerAliases)
                             : write_state(conn, key::kOwnerAliases, join_commas(aliases), now_iso());
  if (!s) return fail(s.error());
  if (auto c = tx->commit(); !c) return fail(c.error());
  return aliases;
}

}  // namespace

Result<std::vector<std::string>> signed_in_emails(Store& store) {
  auto value = sync_get(store, key::kOwnerEmails);
  if (!value) return fail(value.error());
  if (!*value) return std::vector<std::string>{};
  return split_commas(**value);
}

Result<std::vector<std::string>> connected_addresses(Store& store) {
  return column(store,
                "SELECT DISTINCT lower(trim(address)) FROM mail_accounts WHERE trim(address) <> '' ORDER BY 1");
}

// INDEXED BY is binding in SQLite: if the index is gone or cannot serve this query, the prepare in
// column fails instead of falling back to a scan. Change the index and this WHERE clause together.
Result<std::vector<std::string>> senders_of_own_mail(Store& store) {
  // Read off the index of sent mail by folded sender, which holds both the
  // folded and the stored address and comes in the order asked: the sent
  // rows' index entries, not the rows, and no sort.
  return column(store,
                "SELECT DISTINCT lower(trim(from_email)) FROM messages INDEXED BY messages_sent_by_sender "
                "WHERE direction IN ('out', 'outbound') AND from_email <> '' ORDER BY 1");
}

Result<std::vector<std::string>> owner_aliases(Store& store) {
  auto value = sync_get(store, key::kOwnerAliases);
  if (!value) return fail(value.error());
  return parse_aliases(*value);
}

Result<std::vector<std::string>> owner_emails(Store& store) {
  auto list = signed_in_emails(store);
  if (!list) return list;
  auto connected = connected_addresses(store);
  if (!connected) return connected;
  for (auto& address : *connected) {
    if (!listed(*list, address)) list->push_back(std::move(address));
  }
  // Tested before the aliases join the list, so declaring an alias does not switch this fallback
  // off.
  if (list->empty()) {
    list = senders_of_own_mail(store);
    if (!list) return list;
  }
  auto aliases = owner_aliases(store);
  if (!aliases) return aliases;
  for (auto& alias : *aliases) {
    if (!listed(*list, alias)) list->push_back(std::move(alias));
  }
  return list;
}

Result<std::vector<std::string>> add_owner_alias(Store& store, std::string_view address) {
  const std::string candidate = normalise(address);
  if (!looks_like_address(candidate)) return fail(fmt::format(sentence::kNotAnEmailAddress, text::trim(address)));
  return change_aliases(store, [&](std::vector<std::string>& aliases) -> Result<bool> {
    // Plain equality is enough, as parse_aliases and normalise bring both sides to the same form.
    if (std::ranges::find(aliases, candidate) != aliases.end()) return false;
    // With 19 aliases stored the 20th goes in; with 20 this fails, and change_aliases returns the
    // error before it writes.
    if (aliases.size() >= kMaxOwnerAliases) return fail(fmt::format(sentence::kTooManyAliases, kMaxOwnerAliases));
    aliases.push_back(candidate);
    return true;
  });
}

Result<std::vector<std::string>> remove_owner_alias(Store& store, std::string_view address) {
  const std::string gone = normalise(address);
  return change_aliases(store, [&](std::vector<std::string>& aliases) -> Result<bool> {
    std::erase(aliases, gone);
    return true;
  });
}

}  // namespace ovel::store
