// Stored noise classes: classification of new mail, the demotion rule and
// the re-check of one chain (see classify.h), and the review step the
// re-sweep shares (demotion.h).
#include "store/mail/classify.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "noise/mail.h"
#include "store/mail/commit_mark.h"
#include "store/mail/demotion.h"
#include "store/mail/owner.h"
#include "store/mail/update_batch.h"
#include "summarise/prose.h"

namespace ovel::store {
namespace {

std::optional<std::string_view> view(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return std::string_view(*s);
}

bool is_list_level(const std::optional<std::int64_t>& bulk) { return bulk == 1 || bulk == 2; }

bool sent_or_drafted(const std::optional<std::string_view>& direction) {
  if (!direction) return false;
  const auto parsed = noise::parse_direction(*direction);
  return parsed == noise::Direction::Out || parsed == noise::Direction::Draft;
}

bool owner_sent(std::string_view sender, std::span<const std::string> owner) {
  const std::string normal = noise::normalise_address(sender);
  return !normal.empty() && std::ranges::find(owner, normal) != owner.end();
}

// Rules 1 to 3 of the demotion rule, which need no correspondent flags.
enum class Settled { Keep, Notification, Open };

Settled settle_without_flags(const HumanMail& mail, std::span<const std::string> owner) {
  if (sent_or_drafted(mail.direction)) return Settled::Keep;
  if (owner_sent(mail.sender, owner)) return Settled::Keep;
  if (mail.bulk == 2) return Settled::Notification;
  return Settled::Open;
}

std::optional<noise::Class> demote_open(const HumanMail& mail, WroteTo wrote) {
  if (mail.bulk == 1 && !wrote.recent) return noise::Class::Marketing;
  if (wrote.ever) return std::nullopt;
  std::optional<std::string> prose;
  if (mail.text) prose = summarise::prose(*mail.text, true);
  const noise::Class again = noise::classify(noise::Mail{
      .from = mail.sender, .subject = mail.subject, .text = view(prose), .intent = mail.intent});
  switch (again) {
    case noise::Class::Calendar:
    case noise::Class::Notification:
    case noise::Class::Marketing:
      return again;
    case noise::Class::Human:
    case noise::Class::Transactional:
      return std::nullopt;
  }
  return std::nullopt;
}

HumanMail human_mail(const demotion::Row& row) {
  return HumanMail{.sender = row.from,
                   .subject = view(row.subject),
                   .text = view(row.text),
                   .intent = view(row.intent),
                   .direction = view(row.direction),
                   .bulk = row.bulk};
}

// One row selected for classification.
struct Unclassified {
  std::string id;
  std::string from;
  std::optional<std::string> subject;
  std::optional<std::string> text;
  std::optional<std::string> intent;
  bool has_class = false;
  std::optional<std::int64_t> bulk;
};

// Walked newest first through messages_unclassified, which holds only the
// rows still lacking a class or a direction: the mail already done is never
// read. Without owner addresses only the classless rows of it are taken.
constexpr std::string_view kSelectUnclassified =
    "SELECT id, from_email, subject, COALESCE(body, snippet), intent, noise_class IS NOT NULL, bulk "
    "FROM messages INDEXED BY messages_unclassified WHERE (noise_class IS NULL OR direction IS NULL) "
    "ORDER BY received_at DESC LIMIT ?1";
constexpr std::string_view kSelectClassless =
    "SELECT id, from_email, subject, COALESCE(body, snippet), intent, noise_class IS NOT NULL, bulk "
    "FROM messages INDEXED BY messages_unclassified WHERE (noise_class IS NULL OR direction IS NULL) "
    "AND noise_class IS NULL ORDER BY received_at DESC LIMIT ?1";

Result<std::vector<Unclassified>> read_unclassified(Conn& conn, bool owner_known, std::int64_t limit) {
  auto st = conn.prepare(owner_known ? kSelectUnclassified : kSelectClassless);
  if (!st) return fail(st.error());
  st->bind(1, limit);
  std::vector<Unclassified> rows;
  auto walked = st->rows([&](const Stmt& r) {
    rows.push_back(Unclassified{.id = r.text(0).value_or(""),
                                .from = r.text(1).value_or(""),
                                .subject = r.text(2),
                                .text = r.text(3),
                                .intent = r.text(4),
                                .has_class = r.flag(5).value_or(false),
                                .bulk = r.int64(6)});
  });
  if (!walked) return fail(walked.error());
  return rows;
}

// The class of one new message as far as it can be told without the
// correspondent flags: none for human bulk mail from anyone but the owner.
std::optional<noise::Class> class_without_flags(const Unclassified& row, const noise::Owner& owner) {
  const noise::Class c = noise::classify(noise::Mail{
      .from = row.from, .subject = view(row.subject), .text = view(row.text), .intent = view(row.intent)});
  if (c != noise::Class::Human || !is_list_level(row.bulk) || owner.is_me(row.from)) return c;
  if (row.bulk == 2) return noise::Class::Notification;
  return std::nullopt;
}

// The class of one new message, or none when it already has one.
Result<std::optional<noise::Class>> class_of(const Unclassified& row, const noise::Owner& owner,
                                             CorrespondentLookup& lookup) {
  if (row.has_class) return std::optional<noise::Class>{};
  if (auto c = class_without_flags(row, owner)) return c;
  auto wrote = lookup(row.from);
  if (!wrote) return fail(wrote.error());
  return std::optional(wrote->recent ? noise::Class::Human : noise::Class::Marketing);
}

}  // namespace

std::optional<noise::Class> demoted_class(const HumanMail& mail, std::span<const std::string> owner, WroteTo wrote) {
  switch (settle_without_flags(mail, owner)) {
    case Settled::Keep: return std::nullopt;
    case Settled::Notification: return noise::Class::Notification;
    case Settled::Open: break;
  }
  return demote_open(mail, wrote);
}

namespace {

// What the classification writes to one row: its class (none: it has one)
// and its direction (none: not known).
struct Filled {
  std::string id;
  std::optional<std::string_view> noise_class;
  std::optional<std::string_view> direction;
};

// The rows to fill and what goes into them, read through `conn`. Writes
// nothing.
Result<std::vector<Filled>> plan(Conn& conn, const noise::Owner& owner, std::int64_t limit) {
  auto rows = read_unclassified(conn, !owner.addresses().empty(), limit);
  if (!rows) return fail(rows.error());
  CorrespondentLookup lookup(conn);
  std::vector<Filled> out;
  out.reserve(rows->size());
  for (Unclassified& row : *rows) {
    auto c = class_of(row, owner, lookup);
    if (!c) return fail(c.error());
    Filled f{.id = std::move(row.id)};
    if (*c) f.noise_class = noise::as_str(**c);
    if (auto d = noise::direction(row.from, owner)) f.direction = noise::as_str(*d);
    out.push_back(std::move(f));
  }
  return out;
}

// Fills the planned rows, only where their columns are still NULL.
Result<std::uint64_t> fill(Conn& conn, const std::vector<Filled>& planned) {
  if (planned.empty()) return 0;
  auto update = conn.prepare(
      "UPDATE messages SET noise_class = COALESCE(noise_class, ?2), direction = COALESCE(direction, ?3) "
      "WHERE id = ?1");
  if (!update) return fail(update.error());
  UpdateBatch batch(conn);
  for (const Filled& row : planned) {
    if (auto s = batch.before(); !s) return fail(s.error());
    update->reset();
    update->bind_all(row.id, row.noise_class, row.direction);
    if (auto s = update->run(); !s) return batch.abandon(s.error());
    if (auto s = batch.after(); !s) return fail(s.error());
  }
  if (auto s = batch.finish(); !s) return fail(s.error());
  return planned.size();
}

}  // namespace

Result<std::uint64_t> unclassified_messages(Store& store, const noise::Owner& owner, std::int64_t limit,
                                            std::stop_token stop) {
  auto reader = store.read(std::move(stop));
  if (!reader) return fail(reader.error());
  const std::string_view select = owner.addresses().empty() ? kSelectClassless : kSelectUnclassified;
  auto n = reader->conn().scalar<std::int64_t>(fmt::format("SELECT COUNT(*) FROM ({})", select), limit);
  if (!n) return fail(n.error());
  return static_cast<std::uint64_t>(n->value_or(0));
}

// The rows are read and classified from a snapshot outside the writer's
// lock, which is held for a short mark before and for the updates; when
// anything was committed in between, the plan is made again under the lock,
// so the result is that of a classification in one hold.
Result<std::uint64_t> classify_messages(Store& store, const noise::Owner& owner, std::int64_t limit,
                                        std::stop_token stop) {
  auto before = commit_mark(store, stop);
  if (!before) return fail(before.error());
  Result<std::vector<Filled>> planned = [&]() -> Result<std::vector<Filled>> {
    auto reader = store.read(stop);
    if (!reader) return fail(reader.error());
    return plan(reader->conn(), owner, limit);
  }();
  if (!planned) return fail(planned.error());

  auto guard = store.lock(std::move(stop));
  if (!guard) return fail(guard.error());
  Conn& conn = guard->conn();
  auto now = commit_mark(conn);
  if (!now) return fail(now.error());
  if (*now != *before) {
    planned = plan(conn, owner, limit);
    if (!planned) return fail(planned.error());
  }
  return fill(conn, *planned);
}

namespace {

// The ids of a whole listing and how often each is listed.
using ListedCounts = std::unordered_map<std::string_view, std::size_t>;

ListedCounts listed_counts(std::span<const NewMessage> listing) {
  ListedCounts listed;
  for (const NewMessage& m : listing) ++listed[m.id];
  return listed;
}

// The ids of `rows` the index holds already.
Result<std::unordered_set<std::string_view>> known_ids(Conn& conn, std::span<const NewMessage> rows) {
  auto exists = conn.prepare("SELECT 1 FROM messages WHERE id = ?1");
  if (!exists) return fail(exists.error());
  std::unordered_set<std::string_view> known;
  for (const NewMessage& m : rows) {
    exists->reset();
    exists->bind(1, m.id);
    auto there = exists->step();
    if (!there) return fail(there.error());
    if (*there) known.insert(m.id);
  }
  return known;
}

// One page of a listing written with its marks and the classes of its new
// rows, on a connection whose write transaction the caller holds. `listed`
// counts the ids of the whole listing, so that an id listed again on any
// page is left to the updates; `known` is whether the listing holds a
// known row anywhere, which leaves the rows that need the correspondent
// flags to classify_messages. Adds to `classified` the rows given a class.
Result<UpsertCounts> write_classified_page(Conn& conn, std::string_view account, std::span<const NewMessage> page,
                                           std::span<const ListMark> marks, const noise::Owner& owner,
                                           const ListedCounts& listed, bool known, const std::string& first_seen,
                                           std::uint64_t& classified) {
  std::unordered_map<std::string_view, std::uint8_t> mark_of;
  for (const ListMark& m : marks) mark_of[m.id] = m.bulk;
  auto page_known = known_ids(conn, page);
  if (!page_known) return fail(page_known.error());
  known = known || !page_known->empty();
  auto lookup = CorrespondentLookup::kept_on_writer(conn);
  std::vector<InsertFill> fills(page.size());
  std::unordered_set<std::string_view> marked;  // new rows inserted with their last mark
  std::uint64_t filled = 0;
  for (std::size_t i = 0; i < page.size(); ++i) {
    const NewMessage& m = page[i];
    if (listed.at(m.id) > 1) continue;  // its last listing decides: left to the updates
    if (page_known->contains(m.id)) continue;  // updated, never filled
    InsertFill& f = fills[i];
    if (const auto mark = mark_of.find(m.id); mark != mark_of.end() && m.account == account) {
      f.bulk = mark->second;
      marked.insert(m.id);
    }
    const Unclassified row{
        .from = m.from_email, .subject = m.subject, .text = m.snippet, .intent = m.intent, .bulk = f.bulk};
    if (const auto d = noise::direction(m.from_email, owner)) f.direction = noise::as_str(*d);
    if (const auto c = class_without_flags(row, owner)) {
      f.noise_class = noise::as_str(*c);
    } else if (!known) {
      auto c_flags = class_of(row, owner, lookup);
      if (!c_flags) return fail(c_flags.error());
      f.noise_class = noise::as_str(**c_flags);
    }
    if (f.noise_class) ++filled;
  }
  auto counts = upsert_rows(conn, page, first_seen, fills);
  if (!counts) return fail(counts.error());
  // A new row inserted with its id's last mark has nothing left for the
  // marks to change; the others are written as set_list_marks would.
  std::vector<ListMark> left;
  left.reserve(marks.size());
  for (const ListMark& m : marks)
    if (!marked.contains(m.id)) left.push_back(m);
  if (auto s = write_list_marks(conn, account, left); !s) return fail(s.error());
  classified += filled;
  return counts;
}

}  // namespace

// What set_list_marks and a classification would find in each new row:
// the id's last mark (when the row is the account's), its listing fields,
// no body yet. The correspondent flags are read before the page is written:
// its new rows carry no recipients and so change none of them, but a known
// row it lists again may (its direction or time can change), so a page with
// a known row leaves the rows that need the flags to classify_messages.
Result<UpsertCounts> upsert_classified(Store& store, std::string_view account, std::span<const NewMessage> page,
                                       std::span<const ListMark> marks, const noise::Owner& owner,
                                       std::stop_token stop) {
  const ListedCounts listed = listed_counts(page);
  auto guard = store.lock(std::move(stop));
  if (!guard) return fail(guard.error());
  Conn& conn = guard->conn();
  auto tx = Tx::write(conn);
  if (!tx) return fail(tx.error());
  std::uint64_t classified = 0;
  auto counts = write_classified_page(conn, account, page, marks, owner, listed, false, now_iso(), classified);
  if (!counts) return fail(counts.error());
  if (auto s = tx->commit(); !s) return fail(s.error());
  return counts;
}

Result<ClassifiedListing> upsert_listing_classified(Store& store, std::string_view account,
                                                    std::span<const NewMessage> listing,
                                                    std::span<const ListMark> marks, const noise::Owner& owner,
                                                    std::stop_token stop) {
  const ListedCounts listed = listed_counts(listing);
  const std::size_t pages = std::max<std::size_t>(1, (listing.size() + kListingPage - 1) / kListingPage);
  // Each mark goes with the page that lists its id last, after every write
  // of that row; a mark for an id not listed goes with the last page.
  std::unordered_map<std::string_view, std::size_t> last_page;
  for (std::size_t i = 0; i < listing.size(); ++i) last_page[listing[i].id] = i / kListingPage;
  std::vector<std::vector<ListMark>> page_marks(pages);
  for (const ListMark& m : marks) {
    const auto at = last_page.find(m.id);
    page_marks[at == last_page.end() ? pages - 1 : at->second].push_back(m);
  }

  const std::string first_seen = now_iso();
  ClassifiedListing out;
  bool known = false;
  for (std::size_t p = 0; p < pages; ++p) {
    const std::size_t at = p * kListingPage;
    const auto page = listing.subspan(at, std::min(kListingPage, listing.size() - at));
    auto guard = store.lock(stop);
    if (!guard) return fail(guard.error());
    Conn& conn = guard->conn();
    auto tx = Tx::write(conn);
    if (!tx) return fail(tx.error());
    if (p == 0) {
      auto ids = known_ids(conn, listing);
      if (!ids) return fail(ids.error());
      known = !ids->empty();
    }
    auto counts =
        write_classified_page(conn, account, page, page_marks[p], owner, listed, known, first_seen, out.classified);
    if (!counts) return fail(counts.error());
    if (auto s = tx->commit(); !s) return fail(s.error());
    out.counts.inserted += counts->inserted;
    out.counts.updated += counts->updated;
  }
  return out;
}

namespace demotion {

Result<Demoter> Demoter::prepare(Conn& conn, std::vector<std::string> owner) {
  auto update = conn.prepare("UPDATE messages SET noise_class = ?2 WHERE id = ?1 AND noise_class = 'human'");
  if (!update) return fail(update.error());
  return Demoter(conn, std::move(*update), std::move(owner));
}

Result<std::uint64_t> Demoter::review(const Row& row) {
  const HumanMail mail = human_mail(row);
  std::optional<noise::Class> to;
  switch (settle_without_flags(mail, owner_)) {
    case Settled::Keep: return 0;
    case Settled::Notification: to = noise::Class::Notification; break;
    case Settled::Open: {
      auto wrote = lookup_(row.from);
      if (!wrote) return batch_.abandon(wrote.error());
      to = demote_open(mail, *wrote);
      break;
    }
  }
  if (!to) return 0;
  if (auto s = batch_.before(); !s) return fail(s.error());
  update_.reset();
  update_.bind_all(row.id, noise::as_str(*to));
  if (auto s = update_.run(); !s) return batch_.abandon(s.error());
  const auto changed = static_cast<std::uint64_t>(conn_->changes());
  if (auto s = batch_.after(); !s) return fail(s.error());
  return changed;
}

}  // namespace demotion

Result<std::uint64_t> reclassify_chain(Store& store, std::string_view chain_id,
                                       const std::optional<std::string>& after) {
  auto emails = owner_emails(store);
  if (!emails) return fail(emails.error());
  const noise::Owner owner(*emails);

  auto guard = store.lock();
  if (!guard) return fail(guard.error());
  Conn& conn = guard->conn();
  auto st = conn.prepare(
      "SELECT id, from_email, subject, COALESCE(body, snippet), intent, direction, bulk FROM messages "
      "WHERE chain_id = ?1 AND noise_class = 'human' AND (?2 IS NULL OR received_at > ?2)");
  if (!st) return fail(st.error());
  st->bind_all(chain_id, after);
  std::vector<demotion::Row> rows;
  auto walked = st->rows([&](const Stmt& r) {
    rows.push_back(demotion::Row{.id = r.text(0).value_or(""),
                                 .from = r.text(1).value_or(""),
                                 .subject = r.text(2),
                                 .text = r.text(3),
                                 .intent = r.text(4),
                                 .direction = r.text(5),
                                 .bulk = r.int64(6)});
  });
  if (!walked) return fail(walked.error());
  if (rows.empty()) return 0;

  auto demoter = demotion::Demoter::prepare(conn, owner.addresses());
  if (!demoter) return fail(demoter.error());
  std::uint64_t demoted = 0;
  for (const demotion::Row& row : rows) {
    auto n = demoter->review(row);
    if (!n) return fail(n.error());
    demoted += *n;
  }
  if (auto s = demoter->finish(); !s) return fail(s.error());
  return demoted;
}

}  // namespace ovel::store
