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
#include <cassert>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "store/keys.h"
#include "store/mail/mailbox.h"
#include "store/mail/row.h"
#include "store/mail/scoped.h"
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

// The first text after every text that begins with `prefix`, in byte order:
// the prefix with its last byte raised (prefixes here end in ':').
std::string past_prefix(std::string prefix) {
  prefix.back() = static_cast<char>(prefix.back() + 1);
  return prefix;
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

// The unread IMAP mail of the scope: the ids LIKE 'imap:%'. Counted as the
// range of ids that begin with exactly "imap:", which the unread index seeks
// to, plus the ids before that range that match in another case ("IMAP:"
// sorts before "imap:", and every case variant does): the same set as the
// LIKE without testing every unread message against it.
constexpr std::string_view kUnreadImap =
    "SELECT (SELECT COUNT(*) FROM messages INDEXED BY messages_unread"
    " WHERE {0} AND is_read = 0 AND id >= 'imap:' AND id < 'imap;')"
    " + (SELECT COUNT(*) FROM messages INDEXED BY messages_unread"
    " WHERE {0} AND is_read = 0 AND id < 'imap:' AND id LIKE 'imap:%')";

// The unread messages of one folder generation whose UID is at least ?3.
// The generation's ids are those that begin with its prefix ?2: exactly the
// ids from the prefix up to the prefix with its last byte (':') raised, in
// the byte order of the id column, so the range is the whole prefix test and
// '%' or '_' in a folder name match only themselves.
constexpr std::string_view kConfirmed =
    "SELECT COUNT(*) FROM messages INDEXED BY messages_unread WHERE account = ?1 AND is_read = 0"
    " AND id >= ?2 AND id < ?4 AND CAST(substr(id, length(?2) + 1) AS INTEGER) >= ?3";

// The unread IMAP mail of the scope that the flag sweep has not confirmed.
Result<std::int64_t> unread_without_flags(Conn& conn, const std::optional<std::string>& scope) {
  auto unread_imap = conn.scalar<std::int64_t>(fmt::format(kUnreadImap, row::account_is(scope, "account", 1)), scope);
  if (!unread_imap) return fail(unread_imap.error());
  std::int64_t left = unread_imap->value_or(0);
  if (!scope) return left;
  auto value = read_state(conn, key::mail_flags(*scope));
  if (!value) return fail(value.error());
  if (!*value) return left;
  for (const auto& [folder, sweep] : read_flag_sweep(**value).value_or(std::map<std::string, FolderSweep>{})) {
    const std::string prefix = fmt::format("imap:{}:{}:{}:", *scope, folder, sweep.uidvalidity);
    auto confirmed = conn.scalar<std::int64_t>(kConfirmed, *scope, prefix,
                                               static_cast<std::int64_t>(sweep.swept ? 0 : sweep.below),
                                               past_prefix(prefix));
    if (!confirmed) return fail(confirmed.error());
    left -= confirmed->value_or(0);
  }
  return std::max<std::int64_t>(left, 0);
}

// One group of the scope's messages: those that share a Gmail category,
// direction, noise class, read flag and star flag.
struct Group {
  std::optional<std::string> category, direction, noise;
  std::optional<std::int64_t> read, starred;
  std::int64_t n = 0;
};

// The one pass over the scope's messages that every per-mailbox figure comes
// from: a few hundred groups at most, over the covering index of exactly
// these columns.
Result<std::vector<Group>> groups(Conn& conn, const std::optional<std::string>& scope) {
  auto st = conn.prepare(fmt::format(
      "SELECT gmail_category, direction, noise_class, is_read, is_starred, COUNT(*) FROM messages WHERE {}"
      " GROUP BY gmail_category, direction, noise_class, is_read, is_starred",
      row::account_is(scope, "account", 1)));
  if (!st) return fail(st.error());
  st->bind(1, scope);
  std::vector<Group> out;
  auto walked = st->rows([&](const Stmt& r) {
    out.push_back({r.text(0), r.text(1), r.text(2), r.int64(3), r.int64(4), r.int64(5).value_or(0)});
  });
  if (!walked) return fail(walked.error());
  return out;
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

Result<MailboxFacets> mailbox_facets(Conn& conn, const std::optional<std::string>& scope) {
  // The unread and starred counts and the classes come out of the same
  // grouping pass as the mailboxes: the groups split the scope's messages by
  // exactly the read flag, the star flag and the class text.
  auto g = groups(conn, scope);
  if (!g) return fail(g.error());
  MailboxFacets f;
  std::map<std::string, std::int64_t> classes;  // byte order, as SQLite's default collation
  for (const auto& group : *g) {
    if (group.read == 0) f.unread += group.n;
    if (group.starred == 1) f.starred += group.n;
    if (group.noise) classes[*group.noise] += group.n;
  }
  f.classes.assign(classes.begin(), classes.end());

  auto attachments = count(conn, "messages_with_attachments", "has_attachments = 1", scope);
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

}  // namespace ovel::store
