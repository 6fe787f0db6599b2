// ImapSource::list_new: the listing of new mail, folder by folder.
//
// One pass reads the inbox and, when the server has one, the sent folder.
// For each it searches above the cursor's last UID and fetches the newest
// 1000 of what it finds; what is left of the window goes to the backlog
// below the stored ceiling, newest first, so the first pass over a mailbox
// of 50,000 messages shows this week's mail and later passes fill in the
// years behind it. Every step is bounded by the source's step limit. A
// listing that read nothing fails with nothing handed back: the pass then
// stores nothing and the stored cursor stays, so the next pass reads the
// same mail again; one cut short keeps what it read (FolderReader below).
// A UIDNEXT the server gives at or below the cursor is not believed on one
// look, and without UIDNEXT the folder's newest message bounds the search.
// On Gmail the inbox's tabs and the spam mirror are read as well, best
// effort (gmail.h).
#include <algorithm>
#include <cstdio>
#include <limits>
#include <span>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "ingest/imap/cursor.h"
#include "ingest/imap/envelope.h"
#include "ingest/imap/fetch_answer.h"
#include "ingest/imap/folders.h"
#include "ingest/imap/gmail.h"
#include "ingest/imap/listing.h"
#include "ingest/imap/sentences.h"
#include "ingest/imap/source.h"
#include "noise/owner.h"
#include "store/mail/imap_ids.h"

namespace ovel::ingest {
namespace {

namespace s = imap::sentence;

std::string labelled(std::string_view label, std::string_view folder) {
  return fmt::format(fmt::runtime(label), folder);
}

// Gmail's tabs and spam mirror are best effort: a failure is one line on
// standard error and the listing goes on without it.
void say_not_read(std::string_view line, std::string_view account, std::string_view why) {
  const std::string text = fmt::format(fmt::runtime(line), account, why);
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

std::optional<std::uint32_t> larger(std::optional<std::uint32_t> a, std::optional<std::uint32_t> b) {
  if (a && b) return std::max(*a, *b);
  return a ? a : b;
}

// Single messages whose answer fails in a row before the server is asked for
// another message, to tell its fault from theirs.
constexpr std::size_t kFailuresInARow = 3;
// In an open search ("n:*") of a folder without UIDNEXT, a UID this far
// above the one below it is taken for the server's invention, not mail.
constexpr std::uint32_t kFarAbove = std::uint32_t{1} << 24;

// One listing in progress: the cursor it moves and the listing it fills.
//
// Envelopes are fetched newest first, a page at a time: the whole window in
// one page while the server keeps up. A page that fails keeps the envelopes
// its answer sent before it broke, costs a fresh sign-in, and the rest is
// asked again in quarters. A time-out lowers the page size
// for the rest of the listing, so that a slow server is read in pages that
// each fit in the step limit; any failure shrinks the page until it holds
// the one message whose answer breaks the exchange or never ends. That
// message alone is at fault when the server then answers a fresh sign-in
// and the folder's EXAMINE and some page of the listing comes through: it
// is left out (and named in the listing's skipped list), and the pages grow
// again after it, back to their size before it slowed them. Several single
// messages failing in a row say nothing yet of whose fault it is: the server
// is then asked for another message (one this folder's listing read before,
// else the oldest of the window still to read), and when that answer comes,
// the failing messages are the ones at fault; when it does not, the server is.
// When the server stops answering (the sign-in fails, the caller stops, or
// that other message does not come either), the listing ends where it got
// to: what it read is kept and the cursor leaves the rest of the window as
// backlog. A listing that read nothing at all fails with its sentence, and
// nothing of it is stored.
//
// What the listing keeps is bounded in bytes as well as in messages: a page
// whose envelopes would take the listing past kListingBytes is kept none of
// and asked again at the size that fits, and a listing that holds that much
// ends there, the rest read next pass.
class FolderReader {
 public:
  FolderReader(ImapSource& source, std::stop_token stop, imap::ImapCursor& cursor, Listing& listing, bool gmail)
      : source_(source),
        stop_(std::move(stop)),
        cursor_(cursor),
        listing_(listing),
        gmail_(gmail),
        owner_{std::string_view(source.address())} {}

  // Reads one folder into the listing and moves its cursor entry. Answers
  // the folder's UIDVALIDITY, with the folder still examined on the source's
  // session; none when the server gave none, or the listing ended before
  // this folder, and the folder was left alone.
  Result<std::optional<std::uint32_t>> read(const std::string& folder, imap::FolderRole role);

  // Why the listing ended before its end, when it did.
  const std::optional<std::string>& cut_short() const { return cut_short_; }
  // The page size time-outs brought the listing down to, when they did.
  std::optional<std::size_t> slowed_to() const {
    return page_limit_ < imap::kFolderWindow ? std::optional(page_limit_) : std::nullopt;
  }

 private:
  // The UIDs of a search with `criteria`, each from `from` up to `to`.
  Result<std::vector<std::uint32_t>> search(std::string_view label, std::string_view sentence,
                                            const std::string& folder, const std::string& criteria,
                                            std::uint32_t from, std::optional<std::uint32_t> to);
  // Fetches `uids` (ascending) newest first; answers the highest of them it
  // did not reach, when it stopped early (a later pass reads it and below),
  // and adds the ranges of those it read below that one to `read`, so that
  // a later pass does not read them again.
  Result<std::optional<std::uint32_t>> fetch(std::string_view label, const std::string& folder,
                                             std::uint32_t uidvalidity, const std::vector<std::uint32_t>& uids,
                                             imap::FolderRole role, std::vector<imap::UidRange>& read);
  // Whether the server answers for `uid` of the open folder with the
  // listing's items (the answer is not kept): a message the listing read
  // before. None when it answered without it (the message is gone).
  Result<std::optional<bool>> answers_for(const std::string& folder, std::uint32_t uid);
  // Whether the folder still holds `uid`: UID FETCH of it alone, for its UID.
  Result<bool> holds(const std::string& folder, std::uint32_t uid);
  // The UID of the folder's newest message, found by its sequence number
  // (EXAMINE's EXISTS): what bounds a search where UIDNEXT cannot. Of the
  // UIDs the answer names, the highest of those not far above the rest (a
  // server that invents a UID in every answer puts it far above the real
  // one). None when the answer names none.
  Result<std::optional<std::uint32_t>> newest_uid(const std::string& folder, std::uint32_t exists);
  struct Page {
    bool ok = false;
    bool timed_out = false;
    bool over = false;        // past the budget: nothing of it kept
    std::size_t bytes = 0;    // raw_bytes of what it read
    std::size_t answers = 0;  // FETCH responses it read for the UIDs asked for
    std::string why;
    // The UIDs whose answers came, listed or left out: all of them when ok,
    // those that came before the exchange broke otherwise.
    std::unordered_set<std::uint32_t> answered;
  };
  Page fetch_page(std::string_view label, const std::string& folder, std::uint32_t uidvalidity,
                  std::span<const std::uint32_t> uids, imap::FolderRole role, std::size_t budget);
  // The rows of what an envelope answer carried into the listing (or its
  // messages left out, with why), and the UIDs it answered. Answers that do
  // not read count only from a whole answer: in one that broke off they are
  // asked again.
  std::unordered_set<std::uint32_t> keep(const std::string& folder, std::uint32_t uidvalidity, imap::FolderRole role,
                                         imap::EnvelopeAnswer& answer, bool whole);
  // EXAMINE of `folder` on the kept session (signed in first when there is
  // none), in the listing's words.
  Result<imap::Examined> examine(const std::string& folder);
  // A fresh sign-in with the folder examined again under the same
  // UIDVALIDITY, after an exchange that failed.
  Status reopen(const std::string& folder, std::uint32_t uidvalidity);
  // The listing cannot go on: it fails when it has read nothing, and ends
  // here with what it read otherwise, `unread` the highest UID of the current
  // fetch it did not reach.
  Result<std::optional<std::uint32_t>> give_up(std::string why, std::optional<std::uint32_t> unread);
  void leave_out(const std::string& folder, std::uint32_t uidvalidity, std::uint32_t uid, std::string reason);

  ImapSource& source_;
  std::stop_token stop_;
  imap::ImapCursor& cursor_;
  Listing& listing_;
  bool gmail_;
  noise::Owner owner_;
  std::size_t page_limit_ = imap::kFolderWindow;
  // The page size before time-outs lowered it, while they have.
  std::optional<std::size_t> limit_before_timeouts_;
  std::size_t bytes_ = 0;  // kept by the listing so far
  bool fetched_any_ = false;
  std::optional<std::string> cut_short_;
  // A UID of the folder being read whose answer came, in this listing or an
  // earlier one: what the server is asked for before it is blamed.
  std::optional<std::uint32_t> known_good_;
};

Result<std::vector<std::uint32_t>> FolderReader::search(std::string_view label, std::string_view sentence,
                                                        const std::string& folder, const std::string& criteria,
                                                        std::uint32_t from, std::optional<std::uint32_t> to) {
  auto session = source_.session(stop_);
  if (!session) return fail(std::move(session.error()));
  auto found = source_.with_io_timeout(labelled(label, folder), stop_,
                                       [&](const imap::Io& io) -> Result<std::vector<std::uint32_t>> {
                                         auto uids = (*session)->uid_search(criteria, io);
                                         if (!uids)
                                           return fail(fmt::format(fmt::runtime(sentence), folder, uids.error().text));
                                         return std::move(*uids);
                                       });
  if (!found) return found;
  // "UID n:*" with n above the folder's highest UID matches that highest UID
  // (a range's ends may come in either order), which is old mail, not new;
  // and no UID the folder holds lies at or above its UIDNEXT, so one beyond
  // `to` is not mail to read.
  std::erase_if(*found, [&](std::uint32_t uid) { return uid < from || (to && uid > *to); });
  return found;
}

void FolderReader::leave_out(const std::string& folder, std::uint32_t uidvalidity, std::uint32_t uid,
                             std::string reason) {
  listing_.skipped.push_back({.id = store::imap_message_id(source_.account_id(), folder, uidvalidity, uid),
                              .folder = folder,
                              .uid = uid,
                              .reason = std::move(reason),
                              .at = {}});
}

Result<imap::Examined> FolderReader::examine(const std::string& folder) {
  auto session = source_.session(stop_);
  if (!session) return fail(std::move(session.error()));
  return source_.with_io_timeout(labelled(s::kOpenLabel, folder), stop_,
                                 [&](const imap::Io& io) -> Result<imap::Examined> {
                                   auto e = (*session)->examine(folder, io);
                                   if (!e)
                                     return fail(fmt::format(fmt::runtime(s::kCannotOpen), folder, e.error().text));
                                   return *e;
                                 });
}

Status FolderReader::reopen(const std::string& folder, std::uint32_t uidvalidity) {
  source_.drop_session();
  auto opened = examine(folder);
  if (!opened) return fail(std::move(opened.error()));
  if (opened->uidvalidity != uidvalidity) return fail(fmt::format(fmt::runtime(s::kRenumbered), folder));
  return {};
}

Result<std::optional<bool>> FolderReader::answers_for(const std::string& folder, std::uint32_t uid) {
  auto session = source_.session(stop_);
  if (!session) return fail(std::move(session.error()));
  const std::uint32_t one[] = {uid};
  auto answer = source_.with_io_timeout(labelled(s::kFetchNewLabel, folder), stop_, [&](const imap::Io& io) {
    return imap::fetch_envelope_answer(**session, one, gmail_, io);
  });
  if (!answer) {
    if ((*session)->broken()) source_.drop_session();
    return std::optional(false);
  }
  if (answer->fetched.empty() && answer->unreadable.empty()) return std::optional<bool>();
  return std::optional(true);
}

Result<bool> FolderReader::holds(const std::string& folder, std::uint32_t uid) {
  static constexpr imap::FetchSentences kSentences{s::kCannotAskDetails, s::kClosedInDetails, s::kLostDetails,
                                                   s::kFetchRefused};
  auto session = source_.session(stop_);
  if (!session) return fail(std::move(session.error()));
  bool held = false;
  auto asked = source_.with_io_timeout(labelled(s::kLookForLastLabel, folder), stop_, [&](const imap::Io& io) {
    return imap::run_fetch(**session, imap::Command("UID FETCH").atom(fmt::format("{}", uid)).atom("(UID)"),
                           kSentences, io, [&](std::vector<imap::FetchItem>& items) {
                             for (const imap::FetchItem& item : items)
                               if (const auto* u = std::get_if<imap::UidItem>(&item); u && u->value == uid) held = true;
                           });
  });
  if (!asked) return fail(std::move(asked.error()));
  return held;
}

// Drops the UIDs of `found` (sorted) that stand far above the one below
// them, or above `floor` for the lowest: a server's invention, not mail.
// Without a floor the lowest is kept.
static void drop_far_above(std::vector<std::uint32_t>& found, std::optional<std::uint32_t> floor) {
  std::ranges::sort(found);
  while (!found.empty() && (found.size() > 1 || floor) &&
         found.back() - (found.size() > 1 ? found[found.size() - 2] : *floor) > kFarAbove)
    found.pop_back();
}

Result<std::optional<std::uint32_t>> FolderReader::newest_uid(const std::string& folder, std::uint32_t exists) {
  auto found = search(s::kSearchNewestLabel, s::kCannotSearchNew, folder, fmt::format("{}", exists), 1, std::nullopt);
  if (!found) return fail(std::move(found.error()));
  drop_far_above(*found, std::nullopt);
  if (found->empty()) return std::optional<std::uint32_t>();
  return std::optional(found->back());
}

Result<std::optional<std::uint32_t>> FolderReader::give_up(std::string why, std::optional<std::uint32_t> unread) {
  if (!fetched_any_) return fail(std::move(why));
  cut_short_ = std::move(why);
  return unread;
}

std::unordered_set<std::uint32_t> FolderReader::keep(const std::string& folder, std::uint32_t uidvalidity,
                                                     imap::FolderRole role, imap::EnvelopeAnswer& answer,
                                                     bool whole) {
  std::unordered_set<std::uint32_t> answered;
  for (imap::RawFetch& raw : answer.fetched) {
    const std::uint32_t uid = raw.uid;
    // Of an answer that broke off, only what can be listed counts: a flag
    // change the server sent before an envelope that never came is no
    // answer for its message.
    if (!whole && (!raw.from_email || !raw.internal_date)) continue;
    answered.insert(uid);
    if (!raw.from_email) {
      leave_out(folder, uidvalidity, uid, std::string(s::kLeftOutNoSender));
      continue;
    }
    if (!raw.internal_date) {
      leave_out(folder, uidvalidity, uid, std::string(s::kLeftOutNoDate));
      continue;
    }
    auto envelope = imap::into_parsed_envelope(std::move(raw));
    if (!envelope) {
      leave_out(folder, uidvalidity, uid, std::string(s::kLeftOutNoSender));
      continue;
    }
    store::NewMessage row =
        imap::envelope_to_message(source_.account_id(), folder, owner_, uidvalidity, uid, *envelope, role);
    listing_.list_marks.push_back({row.id, envelope->bulk});
    listing_.messages.push_back(std::move(row));
  }
  // An answer that does not parse costs only its own message, when it can
  // be told which it is for.
  if (!whole) return answered;
  for (imap::UnreadableFetch& u : answer.unreadable)
    if (u.uid && answered.insert(*u.uid).second)
      leave_out(folder, uidvalidity, *u.uid, fmt::format(fmt::runtime(s::kLeftOutUnreadable), u.why));
  return answered;
}

FolderReader::Page FolderReader::fetch_page(std::string_view label, const std::string& folder,
                                            std::uint32_t uidvalidity, std::span<const std::uint32_t> uids,
                                            imap::FolderRole role, std::size_t budget) {
  auto session = source_.session(stop_);
  if (!session) return {.why = std::move(session.error())};
  bool timed_out = false;
  // What came before the exchange broke is kept: the messages a stalled or
  // dropped answer sent first are listed, and only the rest asked again.
  imap::EnvelopeAnswer partial;
  auto answer = source_.with_io_timeout(labelled(label, folder), stop_, [&](const imap::Io& io) {
    auto a = imap::fetch_envelope_answer(**session, uids, gmail_, io, budget, &partial);
    timed_out = io.timed_out();
    return a;
  });
  if (!answer) {
    Page broke{.timed_out = timed_out, .bytes = partial.bytes, .why = std::move(answer.error())};
    broke.answered = keep(folder, uidvalidity, role, partial, false);
    return broke;
  }
  if (answer->over) return {.over = true, .bytes = answer->bytes, .answers = answer->answers};

  // Each message asked for is listed or left out, never dropped without a
  // word: its UID is below the cursor from now on. An answer that does not
  // parse and cannot be told which message it is for stands for each
  // message the answer then lacks.
  Page page{.ok = true, .bytes = answer->bytes, .answers = answer->answers};
  page.answered = keep(folder, uidvalidity, role, *answer, true);
  std::optional<std::string> unread_why;
  for (imap::UnreadableFetch& u : answer->unreadable)
    if (!u.uid && !unread_why) unread_why = std::move(u.why);
  for (std::uint32_t uid : uids) {
    if (!page.answered.insert(uid).second) continue;
    leave_out(folder, uidvalidity, uid,
              unread_why ? fmt::format(fmt::runtime(s::kLeftOutUnreadable), *unread_why)
                         : std::string(s::kLeftOutNotSent));
  }
  return page;
}

Result<std::optional<std::uint32_t>> FolderReader::fetch(std::string_view label, const std::string& folder,
                                                         std::uint32_t uidvalidity,
                                                         const std::vector<std::uint32_t>& uids,
                                                         imap::FolderRole role, std::vector<imap::UidRange>& read) {
  std::vector<std::uint32_t> todo = uids;  // still to be read, ascending; the newest go first
  std::size_t page = page_limit_;
  // Single messages that failed in a row: left out once the server has
  // shown it answers (another page came through, or the check below), so
  // that a server which answers nothing does not have its whole mailbox left
  // out one message at a time.
  std::vector<std::pair<std::uint32_t, std::string>> failing;
  auto charge = [&] {
    for (auto& [uid, why] : failing)
      leave_out(folder, uidvalidity, uid, fmt::format(fmt::runtime(s::kLeftOutFetchFailed), why));
    failing.clear();
  };
  // The highest UID not read, and the runs of `uids` read below it.
  auto unread = [&] {
    std::optional<std::uint32_t> highest = todo.empty() ? std::nullopt : std::optional(todo.back());
    for (const auto& f : failing) highest = larger(highest, f.first);
    if (!highest) return highest;
    std::unordered_set<std::uint32_t> pending(todo.begin(), todo.end());
    for (const auto& f : failing) pending.insert(f.first);
    std::optional<imap::UidRange> run;
    for (std::uint32_t uid : uids) {
      if (uid >= *highest) break;
      if (pending.contains(uid)) {
        if (run) read.push_back(*run);
        run.reset();
        continue;
      }
      if (run) run->to = uid;
      else run = imap::UidRange{uid, uid};
    }
    if (run) read.push_back(*run);
    return highest;
  };
  auto drop = [&](const std::unordered_set<std::uint32_t>& answered) {
    std::erase_if(todo, [&](std::uint32_t uid) { return answered.contains(uid); });
  };
  // The listing holds all it may: the rest waits for the next pass.
  auto full = [&] {
    cut_short_ = fmt::format(fmt::runtime(s::kListingFull), imap::kListingBytes >> 20);
    return unread();
  };
  // Before the server is blamed for failing messages, it is asked for
  // another: whether it answered, the failing ones then charged. A message
  // read before that is gone says nothing; the oldest still to read is
  // asked then, and read as any other when it comes.
  auto server_answers = [&]() -> bool {
    if (known_good_) {
      auto got = answers_for(folder, *known_good_);
      if (!got) return false;
      if (*got) return **got;
    }
    if (todo.empty()) return false;
    Page probe = fetch_page(label, folder, uidvalidity, std::span(todo.data(), 1), role,
                            std::numeric_limits<std::size_t>::max());
    if (!probe.ok) return false;
    bytes_ += probe.bytes;
    known_good_ = todo.front();
    todo.erase(todo.begin());
    return true;
  };
  while (!todo.empty()) {
    const std::size_t n = std::min(page, todo.size());
    const std::vector<std::uint32_t> chunk(todo.end() - static_cast<std::ptrdiff_t>(n), todo.end());
    // A page of one is always kept: no envelope is too large to list.
    const std::size_t room = imap::kListingBytes - std::min(bytes_, imap::kListingBytes);
    const std::size_t budget = n > 1 ? room : std::numeric_limits<std::size_t>::max();
    Page got = fetch_page(label, folder, uidvalidity, chunk, role, budget);
    if (got.ok) {
      fetched_any_ = true;
      known_good_ = chunk.back();
      charge();
      todo.resize(todo.size() - n);
      bytes_ += got.bytes;
      page = std::min(page_limit_, page * 4);
      if (bytes_ >= imap::kListingBytes && !todo.empty()) return full();
      continue;
    }
    if (got.over) {
      // The envelopes are large: as many as what is left of the budget holds.
      const std::size_t each = std::max<std::size_t>(1, got.bytes / std::max<std::size_t>(1, got.answers));
      if (room / each == 0 && fetched_any_) return full();
      page = std::clamp<std::size_t>(room / each, 1, n - 1);
      continue;
    }
    // What came before the exchange broke is read, and shows the server
    // answered it.
    if (!got.answered.empty()) {
      fetched_any_ = true;
      known_good_ = *std::ranges::max_element(got.answered);
      charge();
      drop(got.answered);
      bytes_ += got.bytes;
    }
    // The session is not to be trusted after a failed exchange.
    if (stop_.stop_requested()) return give_up(std::move(got.why), unread());
    if (auto r = reopen(folder, uidvalidity); !r) return give_up(std::move(r.error()), unread());
    if (n > 1) {
      if (got.timed_out) {
        if (!limit_before_timeouts_) limit_before_timeouts_ = page_limit_;
        page_limit_ = std::max<std::size_t>(1, n / 4);
      }
      page = std::max<std::size_t>(1, n / 4);
      continue;
    }
    // One message alone failed, and the server answers again: the message
    // is at fault, not a slow server, so the pages need not stay small.
    if (got.timed_out && limit_before_timeouts_) {
      page_limit_ = *limit_before_timeouts_;
      limit_before_timeouts_.reset();
    }
    // Unless what came before the break was its own answer after all.
    if (got.answered.contains(chunk[0])) continue;
    failing.emplace_back(chunk[0], std::move(got.why));
    std::erase(todo, chunk[0]);
    if (failing.size() % kFailuresInARow != 0) continue;
    if (!server_answers()) return give_up(failing.back().second, unread());
    fetched_any_ = true;
    charge();
  }
  // Nothing of the whole listing came through: the server, not these few
  // messages, may be at fault, and they are not given up on that alone
  // unless it answers for a message it answered for before.
  if (!failing.empty() && !fetched_any_) {
    if (!server_answers()) return give_up(failing.back().second, unread());
    fetched_any_ = true;
  }
  charge();
  return std::optional<std::uint32_t>();
}

Result<std::optional<std::uint32_t>> FolderReader::read(const std::string& folder, imap::FolderRole role) {
  if (cut_short_) return std::nullopt;
  // A failure before this folder's first fetch leaves its cursor as it was;
  // after other folders were read, it only ends the listing there.
  auto untouched = [&](std::string why) -> Result<std::optional<std::uint32_t>> {
    if (!give_up(why, std::nullopt)) return fail(std::move(why));
    return std::nullopt;
  };
  auto opened = examine(folder);
  if (!opened) return untouched(std::move(opened.error()));
  // Without a UIDVALIDITY no UID can be trusted to name the same message
  // next time: the folder waits for a pass where the server gives one.
  if (!opened->uidvalidity) return std::nullopt;
  const std::uint32_t uidvalidity = *opened->uidvalidity;
  // Every UID the folder holds lies below its UIDNEXT.
  std::optional<std::uint32_t> below =
      opened->uidnext && *opened->uidnext > 0 ? std::optional(*opened->uidnext - 1) : std::nullopt;

  const auto entry = cursor_.find(folder);
  std::optional<imap::FolderCursor> same =
      entry != cursor_.end() && entry->second.uidvalidity == uidvalidity ? std::optional(entry->second) : std::nullopt;
  if (same) known_good_ = same->last_uid > 0 ? std::optional(same->last_uid) : std::nullopt;
  // advance() answers true only when this entry was of another generation.
  const std::uint32_t previous = entry != cursor_.end() ? entry->second.uidvalidity : 0;
  // A UIDNEXT at or below a UID the folder gave under this UIDVALIDITY: a
  // server that numbered the folder afresh without saying so, or one whose
  // UIDNEXT lags for a moment (a replica, a cache). Only the first costs the
  // stored mail, so it is asked: while the server still holds the cursor's
  // last UID, its UIDNEXT lags. When that UID is gone the folder may still
  // only lag over mail expunged at its top, so it is read afresh only when a
  // second look, at the next listing, finds it so still (renumber_seen); this
  // one reads nothing new of it. A lagging UIDNEXT bounds nothing this pass;
  // the folder's newest message does.
  bool renumbered = false;
  bool renumber_seen = false;
  if (same && below && same->last_uid > *below) {
    auto held = holds(folder, same->last_uid);
    if (!held) return untouched(std::move(held.error()));
    below.reset();
    if (!*held) (same->renumber_seen ? renumbered : renumber_seen) = true;
  }
  if (renumbered) {
    same.reset();
    known_good_.reset();
  }
  constexpr std::uint32_t kMaxUid = std::numeric_limits<std::uint32_t>::max();
  const std::uint32_t start = !same ? 1 : same->last_uid == kMaxUid ? kMaxUid : same->last_uid + 1;

  // Without UIDNEXT (RFC 3501 makes it optional, and a lagging one was set
  // aside above) the search is bounded by the folder's newest message: an
  // empty folder has no new mail, and otherwise the UID of the message
  // EXISTS numbers last.
  bool open_range = false;
  if (!below && opened->exists) {
    if (*opened->exists == 0) {
      below = start - 1;
    } else {
      auto newest = newest_uid(folder, *opened->exists);
      if (!newest) return untouched(std::move(newest.error()));
      below = *newest;
      open_range = !below;
    }
  } else if (!below) {
    open_range = true;
  }

  // Bounded by UIDNEXT where the server gave it: some servers answer an
  // open range ("n:*") with nothing at all.
  std::vector<std::uint32_t> found;
  if (!below || start <= *below) {
    const std::string criteria = below ? fmt::format("UID {}:{}", start, *below) : fmt::format("UID {}:*", start);
    auto searched = search(s::kSearchNewLabel, s::kCannotSearchNew, folder, criteria, start, below);
    if (!searched) return untouched(std::move(searched.error()));
    found = std::move(*searched);
  }
  // An open range bounds nothing: a UID far above the rest is the server's
  // invention, not new mail that would carry the cursor past every real one.
  if (open_range) drop_far_above(found, start - 1);
  // A folder that holds mail while a search of all of it finds none: the
  // server's search is broken, not the folder empty. Told, and the folder's
  // cursor waits for a pass where the search answers.
  if (start == 1 && found.empty() && opened->exists.value_or(0) > 0) {
    listing_.trouble.push_back(fmt::format(fmt::runtime(s::kSearchFoundNothing), folder, *opened->exists));
    return uidvalidity;
  }
  const std::uint32_t top = found.empty() ? start - 1 : *std::max_element(found.begin(), found.end());
  imap::Newest fresh = imap::take_newest(std::move(found), imap::kFolderWindow);
  // The largest UID of this pass's new mail that the listing did not reach.
  std::optional<std::uint32_t> unreached;
  std::vector<imap::UidRange> read_now;  // what this pass read below what it did not reach
  if (!fresh.uids.empty()) {
    auto left = fetch(s::kFetchNewLabel, folder, uidvalidity, fresh.uids, role, read_now);
    if (!left) return fail(std::move(left.error()));
    unreached = *left;
  }
  // New mail not read lies between `start` and this.
  const std::optional<std::uint32_t> new_top = larger(fresh.ceiling, unreached);

  // The backlog, only within the same generation: a renumbered folder is read
  // afresh from its top, and its old ceiling means nothing under the new UIDs.
  // Read around what was listed already; what is left of it after this pass
  // lies at or below `old_top`.
  const std::optional<std::uint32_t> ceiling = same ? same->backfill_ceiling : std::nullopt;
  const std::vector<imap::UidRange> listed = same ? same->listed_below : std::vector<imap::UidRange>{};
  const std::size_t window = imap::kFolderWindow - fresh.uids.size();
  std::optional<std::uint32_t> old_top;
  if (ceiling && (window == 0 || cut_short_)) {
    old_top = ceiling;
  } else if (const std::string set = ceiling ? imap::backlog_set(*ceiling, listed) : std::string(); !set.empty()) {
    auto older = search(s::kSearchOldLabel, s::kCannotSearchOld, folder, "UID " + set, 1, ceiling);
    if (!older) {
      if (!give_up(older.error(), std::nullopt)) return fail(std::move(older.error()));
      old_top = ceiling;
    } else {
      std::erase_if(*older, [&](std::uint32_t uid) {
        return std::ranges::any_of(listed, [&](const imap::UidRange& r) { return uid >= r.from && uid <= r.to; });
      });
      imap::Newest backlog = imap::take_newest(std::move(*older), window);
      old_top = backlog.ceiling;
      if (!backlog.uids.empty()) {
        auto left = fetch(s::kFetchOldLabel, folder, uidvalidity, backlog.uids, role, read_now);
        if (!left) return fail(std::move(left.error()));
        old_top = larger(old_top, *left);
      }
    }
  }

  // The new ceiling, and what below it the listing has read: with new mail
  // left unread, everything between the older backlog (or UID 1) and the
  // new mail was listed in earlier passes, and is not listed again.
  std::vector<imap::UidRange> read_below = listed;
  if (new_top) {
    if (!old_top) read_below.clear();
    const std::uint64_t gap_from = old_top ? std::uint64_t{*old_top} + 1 : 1;
    if (gap_from < start) read_below.push_back({static_cast<std::uint32_t>(gap_from), start - 1});
  }
  // And what this pass read below what it left: a page that broke kept the
  // messages it sent first.
  read_below.insert(read_below.end(), read_now.begin(), read_now.end());
  if (renumbered) {
    cursor_.erase(folder);
    listing_.stale_prefixes.push_back(imap::stale_generation_prefix(source_.account_id(), folder, uidvalidity));
  }
  if (imap::advance(cursor_, folder, uidvalidity, top, new_top ? new_top : old_top, std::move(read_below)))
    listing_.stale_prefixes.push_back(imap::stale_generation_prefix(source_.account_id(), folder, previous));
  cursor_[folder].renumber_seen = renumber_seen;
  if (!same) listing_.read_afresh.emplace_back(folder, uidvalidity);
  return uidvalidity;
}

}  // namespace

Result<imap::Folders> ImapSource::discover_folders(std::stop_token stop) {
  auto session = this->session(stop);
  if (!session) return fail(std::move(session.error()));
  return with_io_timeout(s::kFoldersLabel, std::move(stop),
                         [&](const imap::Io& io) { return imap::discover_folders(**session, io); });
}

Result<Listing> ImapSource::list_new(const std::optional<std::string>& cursor, std::stop_token stop) {
  auto listing = list_new_inner(cursor, std::move(stop));
  if (!listing) drop_session();
  return listing;
}

Result<Listing> ImapSource::list_new_inner(const std::optional<std::string>& stored, std::stop_token stop) {
  imap::ImapCursor cursor;
  if (stored) {
    auto read = imap::read_cursor(*stored);
    if (!read) return fail(fmt::format(fmt::runtime(s::kCursorUnreadable), read.error()));
    cursor = std::move(*read);
  }

  auto session = this->session(stop);
  if (!session) return fail(std::move(session.error()));

  // Only the server's announcement turns Gmail's items on. A server that
  // refuses CAPABILITY is read as a plain one; one that did not answer in
  // time left its stream mid-answer, so the listing signs in afresh.
  auto gmail = with_io_timeout(s::kCapabilitiesLabel, stop, [&](const imap::Io& io) -> Result<bool> {
    auto caps = (*session)->capability(io);
    if (!caps) return fail(std::move(caps.error().text));
    return std::ranges::find(*caps, imap::kGmailExtension) != caps->end();
  });
  if (!gmail && (*session)->broken()) {
    drop_session();
    session = this->session(stop);
    if (!session) return fail(std::move(session.error()));
  }

  auto folders = discover_folders(stop);
  if (!folders) return fail(std::move(folders.error()));

  Listing listing;
  FolderReader reader(*this, stop, cursor, listing, gmail.value_or(false));
  auto inbox = reader.read(std::string(imap::kInbox), imap::FolderRole::other);
  if (!inbox) return fail(std::move(inbox.error()));
  const bool on_gmail = gmail.value_or(false);
  // The inbox is still examined under the UIDVALIDITY *inbox, on the session
  // the reader last used (a listing cut short may have none left).
  if (on_gmail && *inbox && !reader.cut_short() && (session = this->session(stop))) {
    auto tabs = imap::read_gmail_categories(*this, **session, **inbox, stop);
    if (tabs) {
      listing.gmail = std::move(*tabs);
    } else {
      say_not_read(s::kTabsNotRead, account_id(), tabs.error());
      // A search that ran out of time left the stream mid-answer: its rest
      // must not be read as the next command's answer. What reads next
      // signs in afresh.
      if ((*session)->broken()) drop_session();
    }
  }
  // A server that marks its inbox \Sent would have it read twice, and all its
  // mail taken for the founder's own.
  if (folders->sent && !imap::is_inbox(*folders->sent)) {
    if (auto r = reader.read(*folders->sent, imap::FolderRole::sent); !r) return fail(r.error());
  }
  if (on_gmail && !reader.cut_short() && (session = this->session(stop))) {
    auto spam = imap::read_spam(*this, **session, folders->spam, stop);
    if (spam) {
      listing.spam = std::move(*spam);
    } else {
      say_not_read(s::kSpamNotRead, account_id(), spam.error());
      if ((*session)->broken()) drop_session();  // the next operation signs in afresh
    }
  }

  if (auto size = reader.slowed_to()) listing.recovered.push_back(fmt::format(fmt::runtime(s::kListedInPages), *size));
  if (const auto& why = reader.cut_short()) {
    listing.truncated = true;
    listing.recovered.push_back(fmt::format(fmt::runtime(s::kListingCutShort), *why));
    drop_session();  // the next operation signs in afresh
  }

  auto text = imap::write_cursor(cursor);
  if (!text) return fail(fmt::format(fmt::runtime(s::kCursorUnwritable), text.error()));
  listing.cursor = std::move(*text);
  return listing;
}

}  // namespace ovel::ingest
