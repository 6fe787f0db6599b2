// Open questions and the scan for people to ask about (see gaps.h).
#include "store/assistant/gaps.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "noise/classify.h"
#include "store/assistant/columns.h"
#include "text/codec.h"

namespace ovel::store {
namespace {

using assistant::stored_text;

// OR IGNORE leaves a row with the same identity untouched, its stamps and closing marks included.
// Filing an answered question again therefore does not reopen it.
constexpr std::string_view kFile =
    "INSERT OR IGNORE INTO gaps (id, account, subject, question, attempts, created_at, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, NULL, ?5, ?5)";
// IS, so that a question without a subject finds its own kind. rowid picks
// the first of several such.
constexpr std::string_view kIdOf =
    "SELECT id FROM gaps WHERE account = ?1 AND subject IS ?2 AND question = ?3 ORDER BY rowid LIMIT 1";
// Open means that neither mark is set. kCount and kOpen repeat the same condition, and all three
// must change together or the count and the list will disagree.
constexpr std::string_view kIsOpen =
    "SELECT 1 FROM gaps WHERE id = ?1 AND answered_at IS NULL AND dismissed_at IS NULL";
constexpr std::string_view kCount =
    "SELECT COUNT(*) FROM gaps WHERE account = ?1 AND answered_at IS NULL AND dismissed_at IS NULL";
constexpr std::string_view kOpen =
    "SELECT id, subject, question, attempts, created_at, updated_at FROM gaps "
    "WHERE account = ?1 AND answered_at IS NULL AND dismissed_at IS NULL ORDER BY created_at DESC, rowid DESC";
// The answered_at condition keeps the first answer's time: answering again changes no row, so
// updated_at stays put as well. kDismiss does the same for its own mark.
constexpr std::string_view kAnswer =
    "UPDATE gaps SET answered_at = ?2, updated_at = ?2 WHERE id = ?1 AND answered_at IS NULL";
constexpr std::string_view kDismiss =
    "UPDATE gaps SET dismissed_at = ?2, updated_at = ?2 WHERE id = ?1 AND dismissed_at IS NULL";
// gap_candidates reads these columns by position, so their order is part of the contract.
// from_name is left without COALESCE so that a missing name stays distinct from an empty one.
constexpr std::string_view kMail =
    "SELECT from_email, from_name, COALESCE(subject, ''), COALESCE(intent, ''), COALESCE(chain_id, thread_id), "
    "COALESCE(direction, ''), COALESCE(snippet, '') FROM messages WHERE account = ?1";


// Shared by answering and dismissing. The statement passed in must take the id as ?1 and the
// instant as ?2.
Status close_gap(Store& store, std::string_view sql, std::string_view id) {
  const std::string now = now_iso();
  auto guard = store.lock();
  if (!guard) return fail(guard.error());
  auto n = guard->conn().run(sql, id, now);
  // Only a failed statement is an error. The change count is ignored, so an unknown id or a gap
  // that already has the mark also ends in success.
  if (!n) return fail(n.error());
  return {};
}

// The match is exact and case-sensitive. A message with no direction arrives as empty text and so
// counts as received.
bool sent_by_the_founder(std::string_view direction) {
  return direction == "outbound" || direction == "draft" || direction == "out";
}

// Undoes kMail's COALESCE for the classifier, which then sees a missing snippet or intent as
// absent instead of as empty text. The result is a view into the argument, so the caller's string
// must outlive it.
std::optional<std::string_view> unless_empty(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return text;
}

// What is gathered for one address during the scan. The set absorbs repeats, so its size is the
// number of distinct conversations, not of messages.
struct Sender {
  std::optional<std::string> name;
  std::unordered_set<std::string> conversations;
};

}  // namespace

void to_json(text::Json& j, const Gap& g) {
  j = text::Json::object();
  j["id"] = g.id;
  j["subject"] = text::nullable(g.subject);
  j["question"] = g.question;
  j["attempts"] = text::nullable(g.attempts);
  j["createdAt"] = g.created_at;
  j["updatedAt"] = g.updated_at;
}

// The fresh id cannot be returned directly, because the insert may have been ignored. If the
// question is already filed under id A, the offered id B is dropped and the lookup answers A.
// Insert and lookup share one write transaction.
Result<std::string> put_gap(Store& store, const AccountId& account, std::optional<std::string_view> subject,
                            std::string_view question) {
  const std::string now = now_iso();
  auto guard = store.lock();
  if (!guard) return fail(guard.error());
  Conn& conn = guard->conn();
  auto tx = Tx::write(conn);
  if (!tx) return fail(tx.error());
  if (auto n = conn.run(kFile, text::new_id(), account.view(), subject, question, now); !n) return fail(n.error());
  auto id = conn.scalar<std::string>(kIdOf, account.view(), subject, question);
  if (!id) return fail(id.error());
  if (auto s = tx->commit(); !s) return fail(s.error());
  // The insert stored the row or found one with this identity, so the
  // read-back cannot come up empty under the same lock.
  return id->value_or(std::string());
}

Result<bool> gap_open(Store& store, std::string_view id) {
  auto reader = store.read();
  if (!reader) return fail(reader.error());
  auto one = reader->conn().scalar<std::int64_t>(kIsOpen, id);
  if (!one) return fail(one.error());
  // Only the presence of a row matters, not the 1 it holds. A closed gap and an unknown id both
  // give no row and so the same false.
  return one->has_value();
}

Result<std::int64_t> gap_count(Store& store, const AccountId& account) {
  auto reader = store.read();
  if (!reader) return fail(reader.error());
  auto n = reader->conn().scalar<std::int64_t>(kCount, account.view());
  if (!n) return fail(n.error());
  return n->value_or(0);
}

Result<std::vector<Gap>> open_gaps(Store& store, const AccountId& account) {
  auto reader = store.read();
  if (!reader) return fail(reader.error());
  auto st = reader->conn().prepare(kOpen);
  if (!st) return fail(st.error());
  st->bind(1, account.view());
  std::vector<Gap> out;
  auto walked = st->rows([&](const Stmt& row) {
    out.push_back({.id = stored_text(row, 0),
                   .subject = row.text(1),
                   .question = stored_text(row, 2),
                   .attempts = row.text(3),
                   .created_at = stored_text(row, 4),
                   .updated_at = stored_text(row, 5)});
  });
  if (!walked) return fail(walked.error());
  return out;
}

Status answer_gap(Store& store, std::string_view id) { return close_gap(store, kAnswer, id); }

Status dismiss_gap(Store& store, std::string_view id) { return close_gap(store, kDismiss, id); }

// Groups the counted mail by sender, then ranks the senders. Three messages from one address, two
// in chain c1 and one outside any chain in thread t9, give the set {c1, t9} and so a count of 2.
Result<std::vector<gaps::Candidate>> gap_candidates(Store& store, const AccountId& account,
                                                    const noise::Owner& owner, std::stop_token stop) {
  auto reader = store.read(stop);
  if (!reader) return fail(reader.error());
  auto st = reader->conn().prepare(kMail);
  if (!st) return fail(st.error());
  st->bind(1, account.view());
  std::unordered_map<std::string, Sender> senders;
  auto walked = st->rows([&](const Stmt& row) {
    const std::string from = stored_text(row, 0);
    // The owner and direction tests come first, so mail they rule out is never classified.
    if (owner.is_me(from)) return;
    if (sent_by_the_founder(stored_text(row, 5))) return;
    const std::string subject = stored_text(row, 2);
    const std::string intent = stored_text(row, 3);
    const std::string snippet = stored_text(row, 6);
    // The text and intent are views into the local strings above, which is why those are named
    // variables that live until classification is done.
    const noise::Mail mail{.from = from, .subject = subject, .text = unless_empty(snippet),
                           .intent = unless_empty(intent)};
    if (noise::classify(mail) != noise::Class::Human) return;
    // The map entry is made only after every filter has passed. Moving this line up would list
    // senders with no counted mail and zero conversations.
    Sender& s = senders[from];
    // A NULL name leaves this unset, so a later message can still supply one. kMail has no ORDER
    // BY, so "first" means the order in which SQLite yields the rows, not the oldest mail.
    if (!s.name) s.name = row.text(1);
    s.conversations.insert(stored_text(row, 4));
  });
  if (!walked) return fail(walked.error());

  std::vector<gaps::Candidate> out;
  out.reserve(senders.size());
  // The address is a map key and therefore const, so it is copied; the name can be moved because
  // the map is not used again.
  for (auto& [address, s] : senders)
    out.push_back({.address = address, .name = std::move(s.name), .conversations = s.conversations.size()});
  // The map yields its entries in no set order, so the sort is what makes the result repeatable.
  // Addresses are unique keys, so the second comparison settles every tie: counts 3, 5, 3 for b,
  // c, a come out as c, a, b.
  std::ranges::sort(out, [](const gaps::Candidate& a, const gaps::Candidate& b) {
    if (a.conversations != b.conversations) return a.conversations > b.conversations;
    return a.address < b.address;
  });
  return out;
}

}  // namespace ovel::store
