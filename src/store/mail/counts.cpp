// Mailbox counts and facets (see counts.h).
//
// The flag watermark. An IMAP message's read mark is stored when the message
// is listed; later the mail pass's flag sweep re-reads the server's flags of
// older mail, from each folder's highest UID downward, and keeps its progress
// in `mail.flags.{account}` as JSON: folder name -> {"uidvalidity", "top",
// "below", "swept_at"?}. Unread marks of the current folder generation at or
// above `below` (all of them once `swept_at` is set) are confirmed; the rest
// of the unread IMAP mail may be read at the server already, which is what
// unreadWithoutFlags tells the front end.
#include "store/mail/counts.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <tuple>
#include <variant>
#include <cassert>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "store/keys.h"
#include "store/mail/imap_ids.h"
#include "store/mail/mailbox.h"
#include "store/mail/row.h"
#include "store/mail/scoped.h"
#include "store/schema/mail_tables.h"
#include "store/settings.h"

namespace ovel::store {
namespace {

struct FolderSweep {
  std::uint32_t uidvalidity = 0;
  std::uint32_t below = 0;
  bool swept = false;  // a sweep has reached UID 1 (swept_at is present)
};

std::optional<std::uint32_t> read_u32(const text::Json& folder, std::string_view key) {
  auto v = text::field::count(folder, key);
  if (!v || !*v || **v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(**v);
}

// The sweep record by folder name (so ascending by name), or none when the
// text is not a sweep record: not JSON, not an object, or a folder entry
// without its three UIDs or with a swept_at that is not text.
std::optional<std::map<std::string, FolderSweep>> read_flag_sweep(std::string_view value) {
  auto j = text::parse_json(value);
  if (!j || !j->is_object()) return std::nullopt;
  std::map<std::string, FolderSweep> out;
  for (const auto& [name, folder] : j->items()) {
    if (!folder.is_object()) return std::nullopt;
    auto uidvalidity = read_u32(folder, "uidvalidity");
    auto top = read_u32(folder, "top");
    auto below = read_u32(folder, "below");
    auto swept_at = text::field::string(folder, "swept_at");
    if (!uidvalidity || !top || !below || !swept_at) return std::nullopt;
    out[name] = {*uidvalidity, *below, swept_at->has_value()};
  }
  return out;
}

// A count of the scope's messages through the named index. The flag counts
// name their partial index: the planner, without statistics, would rather
// walk a wider index of every message of the account.
Result<std::int64_t> count(Conn& conn, std::string_view index, std::string_view where,
                           const std::optional<std::string>& scope) {
  auto n = conn.scalar<std::int64_t>(fmt::format("SELECT COUNT(*) FROM messages INDEXED BY {} WHERE {} AND {}", index,
                                                 row::account_is(scope, "account", 1), where),
                                     scope);
  if (!n) return fail(n.error());
  return n->value_or(0);
}

// The unread IMAP mail of the scope is the unread ids LIKE 'imap:%': the
// range of ids that begin with exactly "imap:", which the unread index seeks
// to, plus the ids before that range that match in another case ("IMAP:"
// sorts before "imap:", and every case variant does): the same set as the
// LIKE without testing every unread message against it.
constexpr std::string_view kUnreadImap =
    "SELECT (SELECT COUNT(*) FROM messages INDEXED BY messages_unread"
    " WHERE {0} AND is_read = 0 AND id >= 'imap:' AND id < 'imap;')"
    " + (SELECT COUNT(*) FROM messages INDEXED BY messages_unread"
    " WHERE {0} AND is_read = 0 AND id < 'imap:' AND id LIKE 'imap:%')";
constexpr std::string_view kUnreadImapOtherCase =
    "SELECT COUNT(*) FROM messages INDEXED BY messages_unread"
    " WHERE account = ?1 AND is_read = 0 AND id < 'imap:' AND id LIKE 'imap:%'";
// The exact-case range itself, id by id, for the sweep's subtraction.
constexpr std::string_view kUnreadImapIds =
    "SELECT id FROM messages INDEXED BY messages_unread"
    " WHERE account = ?1 AND is_read = 0 AND id >= 'imap:' AND id < 'imap;'";

// A swept folder generation: the ids that begin with `prefix` (every one of
// them in the exact-case range, since the prefix begins with "imap:") whose
// UID is at least `threshold` have a confirmed read mark.
struct Confirmed {
  std::string prefix;
  std::int64_t threshold = 0;
};

// The UID of an id past its generation's prefix, as SQLite's CAST(... AS
// INTEGER) reads the rest of the id: digits are read here, anything else
// (a sign, spaces, letters, more digits than an integer holds) by SQLite.
class UidReader {
 public:
  explicit UidReader(Conn& conn) : conn_(conn) {}
  Result<std::int64_t> of(std::string_view rest) {
    if (!rest.empty() && rest.size() <= 18 && std::ranges::all_of(rest, [](char c) { return c >= '0' && c <= '9'; })) {
      std::int64_t uid = 0;
      for (char c : rest) uid = uid * 10 + (c - '0');
      return uid;
    }
    if (!cast_) {
      auto st = conn_.prepare("SELECT CAST(?1 AS INTEGER)");
      if (!st) return fail(st.error());
      cast_.emplace(std::move(*st));
    }
    cast_->reset();
    cast_->bind(1, rest);
    auto row = cast_->step();
    if (!row) return fail(row.error());
    return *row ? cast_->int64(0).value_or(0) : 0;
  }

 private:
  Conn& conn_;
  std::optional<Stmt> cast_;
};

// The unread IMAP mail of the scope that the flag sweep has not confirmed:
// every unread IMAP message counts once, less once for each swept folder
// generation that confirms it. With a sweep to subtract, one walk of the
// account's unread ids serves both the count and every folder's test,
// where a count and then a walk per folder testing each id with SQL's string
// functions cost several times as much.
Result<std::int64_t> unread_without_flags(Conn& conn, const std::optional<std::string>& scope) {
  std::vector<Confirmed> folders;
  if (scope) {
    auto value = read_state(conn, key::mail_flags(*scope));
    if (!value) return fail(value.error());
    if (*value) {
      for (const auto& [folder, sweep] : read_flag_sweep(**value).value_or(std::map<std::string, FolderSweep>{}))
        folders.push_back({imap_generation_prefix(*scope, folder, sweep.uidvalidity),
                           static_cast<std::int64_t>(sweep.swept ? 0 : sweep.below)});
    }
  }
  if (folders.empty()) {
    auto unread_imap =
        conn.scalar<std::int64_t>(fmt::format(kUnreadImap, row::account_is(scope, "account", 1)), scope);
    if (!unread_imap) return fail(unread_imap.error());
    return unread_imap->value_or(0);
  }
  auto other_case = conn.scalar<std::int64_t>(kUnreadImapOtherCase, *scope);
  if (!other_case) return fail(other_case.error());
  std::int64_t left = other_case->value_or(0);
  auto ids = conn.prepare(kUnreadImapIds);
  if (!ids) return fail(ids.error());
  ids->bind(1, *scope);
  UidReader uids(conn);
  auto walked = ids->rows([&](const Stmt& row) -> Status {
    ++left;
    const std::string_view id = row.text_view(0).value_or(std::string_view());
    for (const Confirmed& f : folders) {
      if (!id.starts_with(f.prefix)) continue;
      auto uid = uids.of(id.substr(f.prefix.size()));
      if (!uid) return fail(uid.error());
      if (*uid >= f.threshold) --left;
    }
    return {};
  });
  if (!walked) return fail(walked.error());
  return std::max<std::int64_t>(left, 0);
}

// One group of the scope's messages: those that share a Gmail category,
// direction, noise class, read flag and star flag.
struct Group {
  std::optional<std::string> category, direction, noise;
  std::optional<std::int64_t> read, starred;
  std::int64_t n = 0;
};

// The grouping columns, in the order of the messages_by_mailbox index.
constexpr std::array<std::string_view, 5> kGroupColumns = {"gmail_category", "direction", "noise_class", "is_read",
                                                           "is_starred"};

// The groups of the scope by one GROUP BY statement: `counted` names the
// count and the table, `having` may follow the GROUP BY.
Result<std::vector<Group>> read_groups(Conn& conn, const std::optional<std::string>& scope, std::string_view counted,
                                       std::string_view having) {
  auto st = conn.prepare(fmt::format(
      "SELECT gmail_category, direction, noise_class, is_read, is_starred, {} WHERE {}"
      " GROUP BY gmail_category, direction, noise_class, is_read, is_starred {}",
      counted, row::account_is(scope, "account", 1), having));
  if (!st) return fail(st.error());
  st->bind(1, scope);
  std::vector<Group> out;
  auto walked = st->rows([&](const Stmt& r) {
    out.push_back({r.text(0), r.text(1), r.text(2), r.int64(3), r.int64(4), r.int64(5).value_or(0)});
  });
  if (!walked) return fail(walked.error());
  return out;
}

// One pass over the scope's messages that every per-mailbox figure can come
// from: GROUP BY over the covering index. Exact for any stored value, but it
// decodes five columns of every message (~250 ns each), which at 100k
// messages is more than a count may take.
Result<std::vector<Group>> groups_by_pass(Conn& conn, const std::optional<std::string>& scope) {
  return read_groups(conn, scope, "COUNT(*) FROM messages", "");
}

// A value of a grouping column as the index holds it.
using Key = std::variant<std::monostate, std::int64_t, double, std::string>;

// The same groups by a loose scan of messages_by_mailbox: per column, given
// the values of the columns before it, one seek for NULL (first in index
// order), one for the first value past it and one for each next larger value;
// the last column's values are counted by one range walk each. A few hundred
// seeks and walks that decode nothing cost a small part of the full pass.
// The two flags, which hold 0 or 1 in all but damaged rows, are not sought
// value by value: one statement asks whether the path holds any other read or
// star value, and when it does not the four pairs are counted at once (each
// statement costs about as much as its seek, and the seeks were most of the
// scan). Without a scope the account is the scan's first column and the groups of
// all accounts are added up. Answers nullopt when a value cannot be sought
// again (a blob where the schema keeps text or numbers); the caller then
// makes the full pass.
class LooseScan {
 public:
  LooseScan(Conn& conn, const std::optional<std::string>& scope) : conn_(conn), scope_(scope) {
    if (!scope_) columns_.push_back("account");
    columns_.insert(columns_.end(), kGroupColumns.begin(), kGroupColumns.end());
  }

  Result<std::optional<std::vector<Group>>> run() {
    for (std::size_t level = 0; level < columns_.size(); ++level) {
      auto made = prepare(level);
      if (!made) return fail(made.error());
    }
    if (auto made = prepare_flags(); !made) return fail(made.error());
    auto walked = walk(0);
    if (!walked) return fail(walked.error());
    if (unsought_) return std::optional<std::vector<Group>>{};
    std::vector<Group> out;
    for (auto& [_, g] : groups_) out.push_back(std::move(g));
    return std::optional<std::vector<Group>>{std::move(out)};
  }

 private:
  struct Level {
    std::optional<Stmt> null_probe, first, next, count_null, count;
  };

  // Parameters: ?1 the scope (when there is one), then one per fixed column.
  int param_of(std::size_t level) const { return static_cast<int>(level) + (scope_ ? 2 : 1); }

  std::string prefix(std::size_t level) const {
    std::string where = scope_ ? "account = ?1" : "1";
    for (std::size_t i = 0; i < level; ++i) where += fmt::format(" AND {} IS ?{}", columns_[i], param_of(i));
    return where;
  }

  Status prepare(std::size_t level) {
    const auto& col = columns_[level];
    const std::string from = "FROM messages INDEXED BY messages_by_mailbox WHERE " + prefix(level);
    const std::string probe = fmt::format("SELECT 1 {} AND {} IS NULL LIMIT 1", from, col);
    const std::string first = fmt::format("SELECT {0} {1} AND {0} IS NOT NULL ORDER BY {0} LIMIT 1", col, from);
    const std::string next =
        fmt::format("SELECT {0} {1} AND {0} > ?{2} ORDER BY {0} LIMIT 1", col, from, param_of(level));
    const std::string count_null = fmt::format("SELECT COUNT(*) {} AND {} IS NULL", from, col);
    const std::string count = fmt::format("SELECT COUNT(*) {} AND {} = ?{}", from, col, param_of(level));
    Level l;
    for (auto [slot, sql] : {std::pair{&l.null_probe, &probe}, {&l.first, &first}, {&l.next, &next},
                             {&l.count_null, &count_null}, {&l.count, &count}}) {
      auto st = conn_.prepare(*sql);
      if (!st) return fail(st.error());
      slot->emplace(std::move(*st));
    }
    levels_.push_back(std::move(l));
    return {};
  }

  // The level of the read flag; the star flag is the last level.
  std::size_t flags_level() const { return columns_.size() - 2; }

  // Whether the path to the read flag holds a read value other than 0 and 1
  // or, under either, a star value other than 0 and 1: NULL, below 0, between
  // 0 and 1, above 1 (text and blobs sort above every number).
  Status prepare_flags() {
    const std::size_t level = flags_level();
    const std::string from = "FROM messages INDEXED BY messages_by_mailbox WHERE " + prefix(level);
    const auto& read = columns_[level];
    const auto& star = columns_[level + 1];
    std::vector<std::string> odd;
    const auto outside = [&](std::string_view col, std::string_view under) {
      for (std::string_view test : {"{0} IS NULL", "{0} < 0", "({0} > 0 AND {0} < 1)", "{0} > 1"})
        odd.push_back(fmt::format("EXISTS (SELECT 1 {} {}AND {})", from, under, fmt::format(fmt::runtime(test), col)));
    };
    outside(read, "");
    for (int v : {0, 1}) outside(star, fmt::format("AND {} = {} ", read, v));
    std::string sql = "SELECT " + odd.front();
    for (std::size_t i = 1; i < odd.size(); ++i) sql += " OR " + odd[i];
    auto st = conn_.prepare(sql);
    if (!st) return fail(st.error());
    odd_flags_.emplace(std::move(*st));
    return {};
  }

  // The flags below the path: the four pairs counted when no other value is
  // there, else value by value.
  Status walk_flags(std::size_t level) {
    bind_prefix(*odd_flags_, level);
    auto odd = odd_flags_->step();
    if (!odd) return fail(odd.error());
    if (odd_flags_->int64(0).value_or(1) != 0) return walk_values(level);
    for (std::int64_t read : {0, 1}) {
      path_.push_back(Key{read});
      for (std::int64_t star : {0, 1}) {
        auto n = count(level + 1, Key{star});
        if (!n) {
          path_.pop_back();
          return fail(n.error());
        }
        if (*n > 0) {
          path_.push_back(Key{star});
          add(*n);
          path_.pop_back();
        }
      }
      path_.pop_back();
    }
    return {};
  }

  void bind_key(Stmt& st, int param, const Key& k) {
    std::visit(
        [&](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, std::monostate>)
            st.bind(param, std::nullopt);
          else
            st.bind(param, v);
        },
        k);
  }

  void bind_prefix(Stmt& st, std::size_t level) {
    st.reset();
    if (scope_) st.bind(1, *scope_);
    for (std::size_t i = 0; i < level; ++i) bind_key(st, param_of(i), path_[i]);
  }

  // The first column of the current row as a key; nullopt for a blob.
  static std::optional<Key> key_of(const Stmt& st) {
    switch (st.type(0)) {
      case Stmt::Type::integer: return Key{*st.int64(0)};
      case Stmt::Type::real: return Key{*st.real(0)};
      case Stmt::Type::text: return Key{*st.text(0)};
      case Stmt::Type::null: return Key{};
      case Stmt::Type::blob: break;
    }
    return std::nullopt;
  }

  // The next value of column `level` after `after` (the first non-NULL one
  // when `after` is absent), or absent when there is none.
  Result<std::optional<Key>> seek(std::size_t level, const std::optional<Key>& after) {
    Stmt& st = after ? *levels_[level].next : *levels_[level].first;
    bind_prefix(st, level);
    if (after) bind_key(st, param_of(level), *after);
    auto row = st.step();
    if (!row) return fail(row.error());
    if (!*row) return std::optional<Key>{};
    auto k = key_of(st);
    if (!k) unsought_ = true;
    return k;
  }

  Result<std::int64_t> count(std::size_t level, const Key& k) {
    const bool null = std::holds_alternative<std::monostate>(k);
    Stmt& st = null ? *levels_[level].count_null : *levels_[level].count;
    bind_prefix(st, level);
    if (!null) bind_key(st, param_of(level), k);
    auto row = st.step();
    if (!row) return fail(row.error());
    return *row ? st.int64(0).value_or(0) : 0;
  }

  Status visit(std::size_t level, Key k) {
    path_.push_back(std::move(k));
    Status done;
    if (level + 1 < columns_.size()) {
      done = walk(level + 1);
    } else {
      auto n = count(level, path_.back());
      if (!n) {
        done = fail(n.error());
      } else if (*n > 0) {
        add(*n);
      }
    }
    path_.pop_back();
    return done;
  }

  Status walk(std::size_t level) { return level == flags_level() ? walk_flags(level) : walk_values(level); }

  Status walk_values(std::size_t level) {
    Stmt& probe = *levels_[level].null_probe;
    bind_prefix(probe, level);
    auto has_null = probe.step();
    if (!has_null) return fail(has_null.error());
    if (*has_null) {
      if (auto v = visit(level, Key{}); !v) return v;
    }
    std::optional<Key> at;
    while (!unsought_) {
      auto k = seek(level, at);
      if (!k) return fail(k.error());
      if (!*k) break;
      at = std::move(*k);
      if (unsought_) break;
      if (auto v = visit(level, *at); !v) return v;
    }
    return {};
  }

  static std::optional<std::string> as_text(const Key& k) {
    if (const auto* s = std::get_if<std::string>(&k)) return *s;
    if (const auto* i = std::get_if<std::int64_t>(&k)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&k)) return fmt::format("{}", *d);
    return std::nullopt;
  }
  static std::optional<std::int64_t> as_int(const Key& k) {
    if (const auto* i = std::get_if<std::int64_t>(&k)) return *i;
    if (const auto* d = std::get_if<double>(&k)) return static_cast<std::int64_t>(*d);
    if (const auto* s = std::get_if<std::string>(&k)) return std::strtoll(s->c_str(), nullptr, 10);
    return std::nullopt;
  }

  // Reads the path the way the full pass reads its row (text for the three
  // text columns, integers for the two flags) and adds the count to its group.
  void add(std::int64_t n) {
    const std::size_t first = scope_ ? 0 : 1;
    Group g{as_text(path_[first]), as_text(path_[first + 1]), as_text(path_[first + 2]), as_int(path_[first + 3]),
            as_int(path_[first + 4]), 0};
    auto& slot = groups_[std::tuple{g.category, g.direction, g.noise, g.read, g.starred}];
    if (slot.n == 0) slot = g;
    slot.n += n;
  }

  Conn& conn_;
  const std::optional<std::string>& scope_;
  std::vector<std::string_view> columns_;
  std::vector<Level> levels_;
  std::optional<Stmt> odd_flags_;
  std::vector<Key> path_;
  bool unsought_ = false;
  std::map<std::tuple<std::optional<std::string>, std::optional<std::string>, std::optional<std::string>,
                      std::optional<std::int64_t>, std::optional<std::int64_t>>,
           Group>
      groups_;
};

// The same groups off the counts the triggers keep (schema kMailboxGroups),
// a few hundred rows, added up over the accounts without a scope as the full
// pass groups them. Answers nullopt when the table or one of its triggers is
// missing (the store's open makes and fills them, but a file opened without
// it may lack them) or holds no group of a scope that has mail, and the
// caller counts the messages instead.
Result<std::optional<std::vector<Group>>> kept_groups(Conn& conn, const std::optional<std::string>& scope) {
  auto present = conn.scalar<std::int64_t>(schema::kMailboxGroupsPresent);
  if (!present) return fail(present.error());
  if (present->value_or(0) == 0) return std::optional<std::vector<Group>>{};
  auto out = read_groups(conn, scope, "SUM(n) FROM mailbox_groups", "HAVING SUM(n) > 0");
  if (!out) return fail(out.error());
  if (out->empty()) {
    // No group while the scope has mail: the table was emptied behind the
    // triggers' back (the next open fills it again); count the messages.
    auto any = conn.scalar<std::int64_t>(
        fmt::format("SELECT EXISTS (SELECT 1 FROM messages WHERE {})", row::account_is(scope, "account", 1)), scope);
    if (!any) return fail(any.error());
    if (any->value_or(0) != 0) return std::optional<std::vector<Group>>{};
  }
  return std::optional<std::vector<Group>>{std::move(*out)};
}

// The groups of the scope's messages that share a Gmail category, direction,
// noise class, read flag and star flag, with their counts.
Result<std::vector<Group>> groups(Conn& conn, const std::optional<std::string>& scope) {
  auto kept = kept_groups(conn, scope);
  if (!kept) return fail(kept.error());
  if (*kept) return std::move(**kept);
  auto scanned = LooseScan(conn, scope).run();
  if (!scanned) return fail(scanned.error());
  if (*scanned) return std::move(**scanned);
  return groups_by_pass(conn, scope);
}

// The mailboxes the groups belong to, by the rules of the mailbox pages, and
// the spam mirror's count.
Result<std::vector<MailboxCount>> fold_mailboxes(Conn& conn, const std::optional<std::string>& scope,
                                                 const std::vector<Group>& groups) {
  std::vector<MailboxCount> out;
  for (auto id : kMailboxIds) out.push_back({std::string(id), 0, 0});
  auto box = [&](std::string_view id) -> MailboxCount& {
    const auto at = std::ranges::find(kMailboxIds, id);
    assert(at != kMailboxIds.end());
    return out[static_cast<std::size_t>(at - kMailboxIds.begin())];
  };
  for (const auto& g : groups) {
    const bool unread = g.read && *g.read == 0;
    auto add = [&](std::string_view id) {
      auto& c = box(id);
      c.total += g.n;
      if (unread) c.unread += g.n;
    };
    const bool outbound = g.direction == "out" || g.direction == "outbound";
    if (!outbound && g.direction != "draft" && (!g.category || *g.category == "primary")) add("inbox");
    if (g.starred && *g.starred != 0) add("starred");
    if (outbound) add("sent");
    for (std::string_view tab : {"updates", "forums", "promotions", "social"})
      if (g.category == tab) add(tab);
    if (g.noise == "human") add("people");
    if (g.noise == "transactional") add("alerts");
    if (g.noise == "calendar") add("calendar");
  }

  auto spam = conn.prepare(fmt::format("SELECT COUNT(*), COALESCE(SUM(is_read = 0), 0) FROM spam_messages WHERE {}",
                                       row::account_is(scope, "account", 1)));
  if (!spam) return fail(spam.error());
  spam->bind(1, scope);
  auto row = spam->step();
  if (!row) return fail(row.error());
  if (*row) box("spam") = {"spam", spam->int64(0).value_or(0), spam->int64(1).value_or(0)};
  return out;
}

}  // namespace

void to_json(text::Json& j, const MailboxCount& c) {
  j = text::Json::object();
  j["id"] = c.id;
  j["total"] = c.total;
  j["unread"] = c.unread;
}

void to_json(text::Json& j, const MailboxFacets& f) {
  j = text::Json::object();
  j["unread"] = f.unread;
  j["starred"] = f.starred;
  j["attachments"] = f.attachments;
  j["unreadWithoutFlags"] = f.unread_without_flags;
  text::Json classes = text::Json::array();
  for (const auto& [name, n] : f.classes) classes.push_back(text::Json::array({name, n}));
  j["classes"] = std::move(classes);
  text::Json boxes = text::Json::array();
  for (const auto& c : f.mailboxes) boxes.push_back(c);
  j["mailboxes"] = std::move(boxes);
}

Result<std::vector<MailboxCount>> mailbox_counts(Conn& conn, const std::optional<std::string>& scope) {
  auto g = groups(conn, scope);
  if (!g) return fail(g.error());
  return fold_mailboxes(conn, scope, *g);
}

Result<MailboxFacets> mailbox_facets(Store& store) {
  return detail::with_scope(
      store, [](Conn& conn, const std::optional<std::string>& scope) { return mailbox_facets(conn, scope); });
}

namespace {

// The unread and starred counts and the classes come out of the same groups
// as the mailboxes: the groups split the scope's messages by exactly the
// read flag, the star flag and the class text.
Result<MailboxFacets> facets_of(Conn& conn, const std::optional<std::string>& scope, const Result<std::vector<Group>>& g) {
  if (!g) return fail(g.error());
  MailboxFacets f;
  std::map<std::string, std::int64_t> classes;  // byte order, as SQLite's default collation
  for (const auto& group : *g) {
    if (group.read == 0) f.unread += group.n;
    if (group.starred == 1) f.starred += group.n;
    if (group.noise) classes[*group.noise] += group.n;
  }
  f.classes.assign(classes.begin(), classes.end());

  // The partial index of attachments has the account last: its account
  // test reads every entry's account, which tests nothing when the index
  // holds the scope's account alone.
  auto sole = detail::sole_account(conn);
  if (!sole) return fail(sole.error());
  const bool whole = *sole && (!scope || *scope == **sole);
  auto attachments = count(conn, "messages_with_attachments", "has_attachments = 1", whole ? std::nullopt : scope);
  if (!attachments) return fail(attachments.error());
  f.attachments = *attachments;
  auto flags = unread_without_flags(conn, scope);
  if (!flags) return fail(flags.error());
  f.unread_without_flags = *flags;

  auto boxes = fold_mailboxes(conn, scope, *g);
  if (!boxes) return fail(boxes.error());
  f.mailboxes = std::move(*boxes);
  return f;
}

}  // namespace

Result<MailboxFacets> mailbox_facets(Conn& conn, const std::optional<std::string>& scope) {
  return facets_of(conn, scope, groups(conn, scope));
}

Result<MailboxFacets> detail::mailbox_facets_by_pass(Conn& conn, const std::optional<std::string>& scope) {
  return facets_of(conn, scope, groups_by_pass(conn, scope));
}

}  // namespace ovel::store
