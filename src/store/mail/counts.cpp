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
#include "store/mail/scoped.h"
#include "store/settings.h"

namespace ovel::store {
namespace {

constexpr std::string_view kScoped = "(?1 IS NULL OR account = ?1)";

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

Result<std::int64_t> count(Conn& conn, std::string_view where, const std::optional<std::string>& scope) {
  auto n = conn.scalar<std::int64_t>(fmt::format("SELECT COUNT(*) FROM messages WHERE {} AND {}", kScoped, where),
                                     scope);
  if (!n) return fail(n.error());
  return n->value_or(0);
}

// The unread IMAP mail of the scope that the flag sweep has not confirmed.
Result<std::int64_t> unread_without_flags(Conn& conn, const std::optional<std::string>& scope) {
  auto unread_imap = count(conn, "is_read = 0 AND id LIKE 'imap:%'", scope);
  if (!unread_imap || !scope) return unread_imap;
  auto value = read_state(conn, key::mail_flags(*scope));
  if (!value) return fail(value.error());
  if (!*value) return unread_imap;
  std::int64_t left = *unread_imap;
  for (const auto& [folder, sweep] : read_flag_sweep(**value).value_or(std::map<std::string, FolderSweep>{})) {
    const std::string prefix = fmt::format("imap:{}:{}:{}:", *scope, folder, sweep.uidvalidity);
    // The id range only lets the unread index jump to the prefix; the substr
    // test is what decides, so '%' and '_' in a folder name match themselves.
    auto confirmed = conn.scalar<std::int64_t>(
        "SELECT COUNT(*) FROM messages WHERE is_read = 0 AND account = ?1"
        " AND id >= ?2 AND id < ?4 AND substr(id, 1, length(?2)) = ?2"
        " AND CAST(substr(id, length(?2) + 1) AS INTEGER) >= ?3",
        *scope, prefix, static_cast<std::int64_t>(sweep.swept ? 0 : sweep.below), past_prefix(prefix));
    if (!confirmed) return fail(confirmed.error());
    left -= confirmed->value_or(0);
  }
  return std::max<std::int64_t>(left, 0);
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
  std::vector<MailboxCount> out;
  for (auto id : kMailboxIds) out.push_back({std::string(id), 0, 0});
  auto box = [&](std::string_view id) -> MailboxCount& {
    const auto at = std::ranges::find(kMailboxIds, id);
    assert(at != kMailboxIds.end());
    return out[static_cast<std::size_t>(at - kMailboxIds.begin())];
  };

  auto st = conn.prepare(fmt::format(
      "SELECT gmail_category, direction, noise_class, is_read, is_starred, COUNT(*) FROM messages{}"
      " GROUP BY gmail_category, direction, noise_class, is_read, is_starred",
      scope ? " WHERE account = ?1" : ""));
  if (!st) return fail(st.error());
  if (scope) st->bind(1, *scope);
  auto walked = st->rows([&](const Stmt& r) {
    const auto category = r.text(0);
    const auto direction = r.text(1);
    const auto noise = r.text(2);
    const auto read = r.int64(3);
    const auto starred = r.int64(4);
    const std::int64_t n = r.int64(5).value_or(0);
    const bool unread = read && *read == 0;
    auto add = [&](std::string_view id) {
      auto& c = box(id);
      c.total += n;
      if (unread) c.unread += n;
    };
    const bool outbound = direction == "out" || direction == "outbound";
    if (!outbound && direction != "draft" && (!category || *category == "primary")) add("inbox");
    if (starred && *starred != 0) add("starred");
    if (outbound) add("sent");
    for (std::string_view tab : {"updates", "forums", "promotions", "social"})
      if (category == tab) add(tab);
    if (noise == "human") add("people");
    if (noise == "transactional") add("alerts");
    if (noise == "calendar") add("calendar");
  });
  if (!walked) return fail(walked.error());

  auto spam = conn.prepare(fmt::format("SELECT COUNT(*), COALESCE(SUM(is_read = 0), 0) FROM spam_messages{}",
                                       scope ? " WHERE account = ?1" : ""));
  if (!spam) return fail(spam.error());
  if (scope) spam->bind(1, *scope);
  auto row = spam->step();
  if (!row) return fail(row.error());
  if (*row) box("spam") = {"spam", spam->int64(0).value_or(0), spam->int64(1).value_or(0)};
  return out;
}

Result<MailboxFacets> mailbox_facets(Store& store) {
  return detail::with_scope(
      store, [](Conn& conn, const std::optional<std::string>& scope) { return mailbox_facets(conn, scope); });
}

Result<MailboxFacets> mailbox_facets(Conn& conn, const std::optional<std::string>& scope) {
  MailboxFacets f;
  for (auto [where, field] : {std::pair{"is_read = 0", &f.unread}, {"is_starred = 1", &f.starred},
                              {"has_attachments = 1", &f.attachments}}) {
    auto n = count(conn, where, scope);
    if (!n) return fail(n.error());
    *field = *n;
  }
  auto flags = unread_without_flags(conn, scope);
  if (!flags) return fail(flags.error());
  f.unread_without_flags = *flags;

  auto st = conn.prepare(fmt::format(
      "SELECT noise_class, COUNT(*) FROM messages WHERE {} AND noise_class IS NOT NULL GROUP BY noise_class"
      " ORDER BY noise_class",
      kScoped));
  if (!st) return fail(st.error());
  st->bind(1, scope);
  auto walked = st->rows([&](const Stmt& r) { f.classes.emplace_back(*r.text(0), r.int64(1).value_or(0)); });
  if (!walked) return fail(walked.error());

  auto boxes = mailbox_counts(conn, scope);
  if (!boxes) return fail(boxes.error());
  f.mailboxes = std::move(*boxes);
  return f;
}

}  // namespace ovel::store
