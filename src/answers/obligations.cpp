// Answers about the obligation ledger of the account in scope: what is open
// and whose move it is, what is due or overdue, what came on in a window,
// what has no date, what has waited longest, what is open with one person,
// and what was settled.
//
// The ledger is read whole and filtered here; at most ten lines and ten
// sources are written. Every answer ends with how much of the mail the
// extractor has read, since what it has not read is not on the ledger.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "answers/execute.h"
#include "answers/sentences.h"
#include "store/ledger/pages.h"
#include "store/mail/accounts.h"
#include "store/mail/chains.h"
#include "store/mail/owner.h"
#include "store/mail/progress.h"
#include "text/unicode.h"

namespace ovel::answers::execute {
namespace {

using intent::Court;
using obligations::DueTrust;
using store::LedgerEntry;
using Entries = std::vector<LedgerEntry>;

// Answers questions about the obligation ledger by one common path: ledger_of() reads the ledger
// of the account in scope, the method filters and sorts it and words a head, and answer_of() turns
// head, list and notes into text, summary and sources. The order a method gives its list matters,
// because both the lines and the sources are cut to the first ten. Failed reads are passed up as
// failures, with the owner addresses in obligations_with() as the exception. An empty optional
// means there is no account, or that the range has no days where days are needed.
std::string trimmed(std::string_view s) { return std::string(text::trim(s)); }

// An entry whose ball_in_court is neither "me" nor "them" is shared and passes only for
// Court::All. It is therefore missing from both the Mine and the Theirs lists.
bool in_court(const LedgerEntry& e, Court court) {
  switch (court) {
    case Court::All:
      return true;
    case Court::Mine:
      return e.ball_in_court == "me";
    case Court::Theirs:
      return e.ball_in_court == "them";
  }
  return false;
}

// Singular on purpose: it fills the head of obligations_oldest(), which names one entry.
std::string_view oldest_noun(Court court) {
  switch (court) {
    case Court::Mine:
      return "thing you owe";
    case Court::Theirs:
      return "thing owed to you";
    case Court::All:
      break;
  }
  return "obligation";
}

// Fills the same slot in both the empty and the non-empty head of obligations_since(), so each
// phrase must read well in either sentence.
std::string_view since_verb(Court court) {
  switch (court) {
    case Court::Mine:
      return "you took on";
    case Court::Theirs:
      return "others took on";
    case Court::All:
      break;
  }
  return "came onto the ledger";
}

// Only 1 takes the singular, so zero gives "0 days".
std::string day_count(std::int64_t days) { return days == 1 ? "1 day" : fmt::format("{} days", days); }

// Lowering ASCII letters does not change the length, so unequal sizes can be ruled out before any
// text is folded. Letters outside ASCII must match exactly.
bool same_ascii_folded(std::string_view a, std::string_view b) {
  return a.size() == b.size() && text::to_lower_ascii(a) == text::to_lower_ascii(b);
}

// Compares whole strings, so an owed_by that holds a display name instead of an address does not
// match. An empty list matches nothing.
bool listed(const std::vector<std::string>& addresses, std::string_view address) {
  return std::any_of(addresses.begin(), addresses.end(),
                     [&](const std::string& a) { return same_ascii_folded(a, address); });
}

// Dated entries first by due time, then by first seen; undated by first seen.
void due_then_first_seen(Entries& list) {
  std::stable_sort(list.begin(), list.end(), [](const LedgerEntry& a, const LedgerEntry& b) {
    // Settles pairs where only one side is dated. Past this line both are dated or neither is,
    // which is why the next line may read *b.due_at after checking only a.due_at.
    if (a.due_at.has_value() != b.due_at.has_value()) return a.due_at.has_value();
    if (a.due_at && *a.due_at != *b.due_at) return *a.due_at < *b.due_at;
    return a.first_seen_at < b.first_seen_at;
  });
}

// The first and last day of a Day or a Span; none for Overdue.
std::optional<std::pair<Date, Date>> days_of(const intent::DayRange& range) {
  // A single day comes back as both ends, so callers need just one inclusive range test. On
  // nullopt they differ: obligations_due() lists what is overdue, while obligations_since() and
  // settled_since() give no answer.
  if (const auto* d = std::get_if<when::Day>(&range.form)) return std::pair{d->date, d->date};
  if (const auto* s = std::get_if<when::Span>(&range.form)) return std::pair{s->first, s->last};
  return std::nullopt;
}

// Uses the same limit and order as the lines in obligations_text(), so each line shown has its
// source.
std::vector<tools::Source> entry_sources(const Entries& list) {
  std::vector<tools::Source> out;
  for (std::size_t i = 0; i < list.size() && i < 10; ++i) out.push_back(obligation_source(list[i]));
  return out;
}

}  // namespace

// The source points at the message that is the evidence for the entry. It carries the due time if
// there is one, even one judged too old, and otherwise the time the entry was last seen.
tools::Source obligation_source(const LedgerEntry& e) {
  return tools::Source{"message", e.evidence_message_id, trimmed(e.action_text),
                       e.due_at ? *e.due_at : e.last_seen_at};
}

std::string Cx::obligation_line(const LedgerEntry& e) const {
  // Any value other than "me" or "them" reads as shared, in step with in_court().
  const std::string move = e.ball_in_court == "me"     ? std::string(sentence::kYourMove)
                           : e.ball_in_court == "them" ? fmt::format(sentence::kTheirMove, e.owed_by)
                                                       : std::string(sentence::kShared);
  std::string due;
  // The trust decides the wording, not a comparison with the clock here. A due time judged too old
  // is replaced by a fixed phrase and its date is not shown. A passed one gets its age, such as "3
  // days". The raw wording is used only when none of these apply, and with no due information at
  // all the part stays empty.
  if (e.due_at && e.due_trust == DueTrust::TooOld) {
    due = sentence::kTooOld;
  } else if (e.due_at && e.due_trust == DueTrust::Passed) {
    due = fmt::format(sentence::kDuePassed, when(*e.due_at), day_count(days_ago(*e.due_at)));
  } else if (e.due_at && e.due_trust == DueTrust::Ahead) {
    due = fmt::format(sentence::kDueAhead, when(*e.due_at));
  } else if (e.due_raw) {
    due = fmt::format(sentence::kDueRaw, *e.due_raw);
  }
  // The evidence's subject wins whenever it is present, even if it is an empty string. The chain
  // title is used only when there is no subject, and the place is left blank when both are
  // missing.
  const std::string where = e.evidence_subject ? *e.evidence_subject : e.chain_title.value_or("");
  return fmt::format(sentence::kObligationLine, trimmed(e.action_text), move, due, where);
}

// Takes the whole list, not just the lines to be shown, because more() needs the full count. It
// can fail although it mainly formats, since the closing line reads the mail progress from the
// store.
Result<std::string> Cx::obligations_text(std::string head, const Entries& entries,
                                         const std::vector<std::string>& notes) {
  std::string text = std::move(head);
  if (!entries.empty()) {
    std::vector<std::string> lines;
    // This limit and the 10 given to more() must change together. With 14 entries, ten lines are
    // written and more() is told 14 and 10.
    for (std::size_t i = 0; i < entries.size() && i < 10; ++i) lines.push_back(obligation_line(entries[i]));
    text += fmt::format("\n\n{}", fmt::join(lines, "\n")) + more(entries.size(), 10);
  }
  // Notes are added even when there are no entries, so "nothing due" can still be followed by the
  // number of undated obligations.
  for (const std::string& note : notes) text += "\n\n" + note;
  // Counted as the Mail page's "Read by Ovel" counts them: the conversations
  // the passes read (mail from a person, or an alert, with its text here),
  // not list mail and mail without text, which no pass reads.
  auto progress = store::mail_progress(store, text::iso_millis(now));
  if (!progress) return fail(progress.error());
  return text + "\n\n" + fmt::format(sentence::kExtractorLine, progress->read.done, progress->read.total);
}

namespace {

// The ledger of the account in scope; none without an account.
Result<std::optional<Entries>> ledger_of(Cx& cx, bool include_settled, std::optional<store::AccountId>* account = nullptr) {
  // Callers must check two levels: a failed read, then an empty optional for no account. A ledger
  // with no entries is a third case and comes back as an empty list, which still gets an answer.
  auto scope = store::mail_account(cx.store);
  if (!scope) return fail(scope.error());
  if (!*scope) return std::optional<Entries>{};
  const store::AccountId id(**scope);
  // No row limit, because callers count over the whole result. A cut here would make their totals
  // too low without any sign of it.
  auto entries = store::ledger(cx.store, id, include_settled, SIZE_MAX);
  if (!entries) return fail(entries.error());
  // Set only after the ledger was read, so a caller that got entries back may use the id without a
  // further check.
  if (account) *account = id;
  return std::optional<Entries>(std::move(*entries));
}

// Text and sources come from the same list, which must already be sorted. If the progress line
// fails, the whole answer fails rather than going out without it.
Reply answer_of(Cx& cx, std::string head, const Entries& list, const std::vector<std::string>& notes,
                std::string summary) {
  auto text = cx.obligations_text(std::move(head), list, notes);
  if (!text) return fail(text.error());
  LocalAnswer a;
  a.text = std::move(*text);
  a.summary = std::move(summary);
  a.sources = entry_sources(list);
  return a;
}

}  // namespace

Reply Cx::obligations(Court court) {
  std::optional<store::AccountId> account;
  auto ledger = ledger_of(*this, false, &account);
  if (!ledger) return fail(ledger.error());
  if (!*ledger) return std::optional<LocalAnswer>{};
  // The totals come from their own query, since the head also speaks of the side that was not
  // asked for and `list` holds only the chosen court.
  auto counts = store::ledger_counts(store, *account);
  if (!counts) return fail(counts.error());
  Entries list;
  for (const LedgerEntry& e : **ledger)
    if (e.open() && in_court(e, court)) list.push_back(e);
  due_then_first_seen(list);
  // The counts are unsigned, so a plain subtraction could wrap to a huge number. With 7 open and 3
  // mine this gives 4; with 2 open and 3 mine it gives 0.
  const std::uint64_t theirs = counts->open > counts->mine ? counts->open - counts->mine : 0;
  std::string head;
  const auto n = static_cast<std::int64_t>(list.size());
  if (list.empty()) {
    // The empty ledger is tested first, so that it is not reported as a side with nothing open.
    // The other empty heads each offer a number from elsewhere: the other side's count, or what
    // was settled.
    head = counts->total == 0        ? std::string(sentence::kLedgerEmpty)
           : court == Court::Mine    ? fmt::format(sentence::kNothingMine, theirs)
           : court == Court::Theirs  ? fmt::format(sentence::kNothingTheirs, counts->mine)
                                     : fmt::format(sentence::kNothingOpen, counts->settled);
  } else {
    head = court == Court::Mine     ? fmt::format(sentence::kMineHead, plural(n, "thing is", "things are"))
           : court == Court::Theirs ? fmt::format(sentence::kTheirsHead, plural(n, "thing is", "things are"))
                                    : fmt::format(sentence::kAllHead, plural(n, "obligation", "obligations"),
                                                  counts->mine, theirs);
  }
  return answer_of(*this, std::move(head), list, {},
                   fmt::format(sentence::kObligationsSummary, intent::name(court), counts->open, counts->mine,
                               counts->settled));
}

Reply Cx::obligations_due(const intent::DayRange& range) {
  auto ledger = ledger_of(*this, false);
  if (!ledger) return fail(ledger.error());
  if (!*ledger) return std::optional<LocalAnswer>{};
  std::int64_t undated = 0, too_old = 0;
  Entries list;
  const auto days = days_of(range);
  for (const LedgerEntry& e : **ledger) {
    if (!e.open()) continue;
    // Both counters run before the range test and cover every open entry, whatever days were asked
    // for. They feed the notes, which tell of obligations that the dated list cannot show.
    if (!e.due_at) ++undated;
    if (e.due_trust == DueTrust::TooOld) ++too_old;
    // No days means overdue, and there the Passed trust decides alone. Entries judged too old are
    // therefore not listed as overdue but only counted in the note.
    if (!days) {
      if (e.due_trust == DueTrust::Passed) list.push_back(e);
      continue;
    }
    // A due time judged too old is skipped even if its date falls inside the range.
    if (e.due_trust == DueTrust::TooOld || !e.due_at) continue;
    // The day is taken from local_date(), so the range is compared with local days. An entry whose
    // time gives no day is left out.
    const auto d = local_date(*e.due_at);
    if (d && *d >= days->first && *d <= days->second) list.push_back(e);
  }
  std::stable_sort(list.begin(), list.end(),
                   [](const LedgerEntry& a, const LedgerEntry& b) { return a.due_at < b.due_at; });
  const std::string desc = range.describe(today);
  const auto n = static_cast<std::int64_t>(list.size());
  std::string head = list.empty() ? fmt::format(sentence::kNothingDue, desc)
                                  : fmt::format(sentence::kDueHead, plural(n, "thing is", "things are"), desc);
  std::vector<std::string> notes;
  if (undated > 0)
    notes.push_back(fmt::format(sentence::kUndatedNote, undated, undated == 1 ? "obligation has" : "obligations have",
                                undated == 1 ? "is" : "are"));
  if (too_old > 0) notes.push_back(fmt::format(sentence::kTooOldNote, too_old));
  return answer_of(*this, std::move(head), list, notes, fmt::format(sentence::kDueSummary, desc, n, undated, too_old));
}

// Settled entries are read too, so something that came on and was closed within the window still
// counts. A range without days is turned away before the ledger is read.
Reply Cx::obligations_since(const intent::DayRange& range, Court court) {
  const auto days = days_of(range);
  if (!days) return std::optional<LocalAnswer>{};
  auto ledger = ledger_of(*this, true);
  if (!ledger) return fail(ledger.error());
  if (!*ledger) return std::optional<LocalAnswer>{};
  Entries list;
  for (const LedgerEntry& e : **ledger) {
    if (!in_court(e, court)) continue;
    const auto d = local_date(e.first_seen_at);
    if (d && *d >= days->first && *d <= days->second) list.push_back(e);
  }
  // Newest first, so when the list is longer than ten the latest arrivals are the ones shown.
  std::stable_sort(list.begin(), list.end(),
                   [](const LedgerEntry& a, const LedgerEntry& b) { return a.first_seen_at > b.first_seen_at; });
  // The head gives both numbers: six that came on with two settled since reads as 6 and 4 open.
  const auto open = std::count_if(list.begin(), list.end(), [](const LedgerEntry& e) { return e.open(); });
  const std::string desc = range.describe(today);
  const auto n = static_cast<std::int64_t>(list.size());
  std::string head = list.empty() ? fmt::format(sentence::kNothingSince, since_verb(court), desc)
                                  : fmt::format(sentence::kSinceHead, plural(n, "obligation", "obligations"),
                                                since_verb(court), desc, open);
  return answer_of(*this, std::move(head), list, {},
                   fmt::format(sentence::kSinceSummary, desc, intent::name(court), n, open));
}

Reply Cx::obligations_undated() {
  auto ledger = ledger_of(*this, false);
  if (!ledger) return fail(ledger.error());
  if (!*ledger) return std::optional<LocalAnswer>{};
  std::int64_t open = 0;
  Entries list;
  for (const LedgerEntry& e : **ledger) {
    if (!e.open()) continue;
    // Counted before the due test, so it is the whole against which the undated are set, such as 2
    // undated of 9 open.
    ++open;
    if (!e.due_at) list.push_back(e);
  }
  // Oldest first, so the ten-line limit drops the newest of the undated.
  std::stable_sort(list.begin(), list.end(),
                   [](const LedgerEntry& a, const LedgerEntry& b) { return a.first_seen_at < b.first_seen_at; });
  std::string head = list.empty() ? fmt::format(sentence::kAllDated, open)
                                  : fmt::format(sentence::kUndatedHead, list.size(), open);
  return answer_of(*this, std::move(head), list, {}, fmt::format(sentence::kUndatedSummary, list.size(), open));
}

Reply Cx::obligations_oldest(Court court) {
  auto ledger = ledger_of(*this, false);
  if (!ledger) return fail(ledger.error());
  if (!*ledger) return std::optional<LocalAnswer>{};
  Entries list;
  for (const LedgerEntry& e : **ledger)
    if (e.open() && in_court(e, court)) list.push_back(e);
  // Age is measured from when the entry was first seen; the due time plays no part.
  std::stable_sort(list.begin(), list.end(),
                   [](const LedgerEntry& a, const LedgerEntry& b) { return a.first_seen_at < b.first_seen_at; });
  // Must come before front(), which is undefined on an empty list.
  if (list.empty())
    return answer_of(*this, std::string(sentence::kNothingOpenAtAll), list, {},
                     std::string(sentence::kOldestNoneSummary));
  const LedgerEntry& first = list.front();
  std::string head = fmt::format(sentence::kOldestHead, oldest_noun(court), trimmed(first.action_text),
                                 when(first.first_seen_at), day_count(days_ago(first.first_seen_at)));
  // The full list is passed, not just the oldest entry, so the one named in the head also leads
  // the lines and the next oldest follow.
  return answer_of(*this, std::move(head), list, {},
                   fmt::format(sentence::kOldestSummary, intent::name(court), trimmed(first.action_text),
                               first.first_seen_at));
}

// Matches by address and conversation, not by the person's name. The label is used only in the
// wording, while the empty heads also print the addresses that were searched.
Reply Cx::obligations_with(const Resolved& who, Court court) {
  auto ledger = ledger_of(*this, false);
  if (!ledger) return fail(ledger.error());
  if (!*ledger) return std::optional<LocalAnswer>{};
  // A failed read of the owner addresses does not stop the answer. "Mine" then rests on
  // ball_in_court alone.
  const std::vector<std::string> owners = store::owner_emails(store).value_or(std::vector<std::string>{});
  // Gathers the chains of all the person's addresses, up to 500 for each. The set drops repeats,
  // as one conversation can turn up under two addresses.
  std::set<std::string> conversations;
  for (const std::string& address : who.addresses) {
    auto chains = store::chains_with(store, address, 500);
    if (!chains) return fail(chains.error());
    for (const store::StoredChain& c : *chains) conversations.insert(c.id);
  }
  // Your own move does not say whom it concerns, so the entry must also sit in a conversation with
  // this person.
  const auto mine = [&](const LedgerEntry& e) {
    return conversations.contains(e.chain_id.str()) && (e.ball_in_court == "me" || listed(owners, e.owed_by));
  };
  // Needs no conversation test, because owed_by already names the person. It holds even when the
  // chain lies outside the 500 that were read.
  const auto theirs = [&](const LedgerEntry& e) { return listed(who.addresses, e.owed_by); };
  Entries list;
  std::int64_t total = 0;
  for (const LedgerEntry& e : **ledger) {
    if (!e.open()) continue;
    // Counts every open entry before matching, so the "nothing" heads can say how many are open
    // overall.
    ++total;
    // For Court::All the two tests are joined with "or", so an entry that meets both is still
    // listed once.
    const bool match = court == Court::Mine ? mine(e) : court == Court::Theirs ? theirs(e) : mine(e) || theirs(e);
    if (match) list.push_back(e);
  }
  // Dated entries come first, as in due_then_first_seen(), but ties and undated entries keep the
  // ledger's own order. Two undated entries compare as equal because the check on a.due_at fails.
  std::stable_sort(list.begin(), list.end(), [](const LedgerEntry& a, const LedgerEntry& b) {
    if (a.due_at.has_value() != b.due_at.has_value()) return a.due_at.has_value();
    return a.due_at && *a.due_at < *b.due_at;
  });
  const std::string addrs = fmt::format("{}", fmt::join(who.addresses, ", "));
  const std::string things = plural(static_cast<std::int64_t>(list.size()), "thing", "things");
  std::string head;
  if (court == Court::Mine)
    head = list.empty() ? fmt::format(sentence::kNothingYouOwe, who.label, addrs, total)
                        : fmt::format(sentence::kYouOwe, things, who.label);
  else if (court == Court::Theirs)
    head = list.empty() ? fmt::format(sentence::kNothingTheyOwe, who.label, addrs, total)
                        : fmt::format(sentence::kTheyOwe, things, who.label);
  else
    head = list.empty() ? fmt::format(sentence::kNothingBetween, who.label, addrs, total)
                        : fmt::format(sentence::kBetween, things, who.label);
  return answer_of(*this, std::move(head), list, {},
                   fmt::format(sentence::kWithSummary, addrs, intent::name(court), list.size()));
}

Reply Cx::settled_since(const intent::DayRange& range) {
  const auto days = days_of(range);
  if (!days) return std::optional<LocalAnswer>{};
  auto ledger = ledger_of(*this, true);
  if (!ledger) return fail(ledger.error());
  if (!*ledger) return std::optional<LocalAnswer>{};
  Entries list;
  for (const LedgerEntry& e : **ledger) {
    // Every entry kept has a standing, and the sort and the count below read it without checking
    // again. Loosening this test would break both.
    if (!e.standing || !e.standing->settled()) continue;
    // The window applies to the time of the standing, not to when the entry came on. One first
    // seen in March and settled on 2 April belongs to April.
    const auto d = local_date(e.standing->at);
    if (d && *d >= days->first && *d <= days->second) list.push_back(e);
  }
  std::stable_sort(list.begin(), list.end(),
                   [](const LedgerEntry& a, const LedgerEntry& b) { return a.standing->at > b.standing->at; });
  // The rest of the list is given as the other share: of 5 settled with 2 by a person, the head
  // gets 2 and 3.
  const auto by_person =
      std::count_if(list.begin(), list.end(), [](const LedgerEntry& e) { return e.standing->settled_by_person; });
  const std::string desc = range.describe(today);
  const auto n = static_cast<std::int64_t>(list.size());
  std::string head = list.empty() ? fmt::format(sentence::kNothingSettled, desc)
                                  : fmt::format(sentence::kSettledHead, plural(n, "obligation", "obligations"), desc,
                                                by_person, n - by_person);
  return answer_of(*this, std::move(head), list, {}, fmt::format(sentence::kSettledSummary, desc, n));
}

}  // namespace ovel::answers::execute
