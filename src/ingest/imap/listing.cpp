// ImapSource::list_new: the listing of new mail, folder by folder.
//
// One pass reads the inbox and, when the server has one, the sent folder.
// For each it searches above the cursor's last UID and fetches the newest
// 1000 of what it finds; what is left of the window goes to the backlog
// below the stored ceiling, newest first, so the first pass over a mailbox
// of 50,000 messages shows this week's mail and later passes fill in the
// years behind it. Every step is bounded by the source's step limit, and
// any failure ends the whole listing with nothing handed back: the pass then
// stores nothing and the stored cursor stays, so the next pass reads the
// same mail again. On Gmail the inbox's tabs and the spam mirror are read as
// well, best effort (gmail.h).
#include <algorithm>
#include <cstdio>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>

#include "ingest/imap/cursor.h"
#include "ingest/imap/envelope.h"
#include "ingest/imap/folders.h"
#include "ingest/imap/gmail.h"
#include "ingest/imap/listing.h"
#include "ingest/imap/sentences.h"
#include "ingest/imap/source.h"
#include "noise/owner.h"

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

// One listing in progress: the cursor it moves and the listing it fills.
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
  // the folder's UIDVALIDITY, with the folder still examined on `session`;
  // none when the server gave none and the folder was left alone.
  Result<std::optional<std::uint32_t>> read(imap::Session& session, const std::string& folder, imap::FolderRole role);

 private:
  // The UIDs a search found, each from `from` up to `to`.
  Result<std::vector<std::uint32_t>> search(imap::Session& session, std::string_view label, std::string_view sentence,
                                            const std::string& folder, std::uint32_t from,
                                            std::optional<std::uint32_t> to);
  Status fetch(imap::Session& session, std::string_view label, const std::string& folder, std::uint32_t uidvalidity,
               const std::vector<std::uint32_t>& uids, imap::FolderRole role);

  ImapSource& source_;
  std::stop_token stop_;
  imap::ImapCursor& cursor_;
  Listing& listing_;
  bool gmail_;
  noise::Owner owner_;
};

Result<std::vector<std::uint32_t>> FolderReader::search(imap::Session& session, std::string_view label,
                                                        std::string_view sentence, const std::string& folder,
                                                        std::uint32_t from, std::optional<std::uint32_t> to) {
  const std::string criteria = to ? fmt::format("UID {}:{}", from, *to) : fmt::format("UID {}:*", from);
  auto found = source_.with_io_timeout(labelled(label, folder), stop_,
                                       [&](const imap::Io& io) -> Result<std::vector<std::uint32_t>> {
                                         auto uids = session.uid_search(criteria, io);
                                         if (!uids)
                                           return fail(fmt::format(fmt::runtime(sentence), folder, uids.error().text));
                                         return std::move(*uids);
                                       });
  if (!found) return found;
  // "UID n:*" with n above the folder's highest UID matches that highest UID
  // (a range's ends may come in either order), which is old mail, not new.
  std::erase_if(*found, [&](std::uint32_t uid) { return uid < from || (to && uid > *to); });
  return found;
}

Status FolderReader::fetch(imap::Session& session, std::string_view label, const std::string& folder,
                           std::uint32_t uidvalidity, const std::vector<std::uint32_t>& uids, imap::FolderRole role) {
  auto fetched = source_.with_io_timeout(labelled(label, folder), stop_, [&](const imap::Io& io) {
    return imap::fetch_envelopes(session, imap::uid_set(uids), gmail_, io);
  });
  if (!fetched) return fail(std::move(fetched.error()));
  // Only the messages asked for are this listing's: a server may add a FETCH
  // for another UID (a flag change it reports unasked, or a broken or hostile
  // server's invention), and storing that would put mail in the index that
  // the search never found.
  const std::unordered_set<std::uint32_t> asked(uids.begin(), uids.end());
  for (imap::RawFetch& raw : *fetched) {
    const std::uint32_t uid = raw.uid;
    if (!asked.contains(uid)) continue;
    auto envelope = imap::into_parsed_envelope(std::move(raw));
    if (!envelope) continue;  // no usable sender or date: not listed, but its UID still counts
    store::NewMessage row =
        imap::envelope_to_message(source_.account_id(), folder, owner_, uidvalidity, uid, *envelope, role);
    listing_.list_marks.push_back({row.id, envelope->bulk});
    listing_.messages.push_back(std::move(row));
  }
  return {};
}

Result<std::optional<std::uint32_t>> FolderReader::read(imap::Session& session, const std::string& folder,
                                                        imap::FolderRole role) {
  auto opened = source_.with_io_timeout(
      labelled(s::kOpenLabel, folder), stop_, [&](const imap::Io& io) -> Result<imap::Examined> {
        auto e = session.examine(folder, io);
        if (!e) return fail(fmt::format(fmt::runtime(s::kCannotOpen), folder, e.error().text));
        return *e;
      });
  if (!opened) return fail(std::move(opened.error()));
  // Without a UIDVALIDITY no UID can be trusted to name the same message
  // next time: the folder waits for a pass where the server gives one.
  if (!opened->uidvalidity) return std::nullopt;
  const std::uint32_t uidvalidity = *opened->uidvalidity;

  const auto entry = cursor_.find(folder);
  const std::optional<imap::FolderCursor> same =
      entry != cursor_.end() && entry->second.uidvalidity == uidvalidity ? std::optional(entry->second) : std::nullopt;
  // advance() answers true only when this entry was of another generation.
  const std::uint32_t previous = entry != cursor_.end() ? entry->second.uidvalidity : 0;
  constexpr std::uint32_t kMaxUid = std::numeric_limits<std::uint32_t>::max();
  const std::uint32_t start = !same ? 1 : same->last_uid == kMaxUid ? kMaxUid : same->last_uid + 1;

  auto found = search(session, s::kSearchNewLabel, s::kCannotSearchNew, folder, start, std::nullopt);
  if (!found) return fail(std::move(found.error()));
  const std::uint32_t top = found->empty() ? start - 1 : *std::max_element(found->begin(), found->end());
  imap::Newest fresh = imap::take_newest(std::move(*found), imap::kFolderWindow);
  if (!fresh.uids.empty()) {
    if (auto f = fetch(session, s::kFetchNewLabel, folder, uidvalidity, fresh.uids, role); !f) return fail(f.error());
  }

  // The backlog, only within the same generation: a renumbered folder is read
  // afresh from its top, and its old ceiling means nothing under the new UIDs.
  std::optional<std::uint32_t> rest;
  const std::optional<std::uint32_t> ceiling = same ? same->backfill_ceiling : std::nullopt;
  const std::size_t window = imap::kFolderWindow - fresh.uids.size();
  if (ceiling && window == 0) {
    rest = ceiling;
  } else if (ceiling) {
    auto older = search(session, s::kSearchOldLabel, s::kCannotSearchOld, folder, 1, *ceiling);
    if (!older) return fail(std::move(older.error()));
    imap::Newest backlog = imap::take_newest(std::move(*older), window);
    rest = backlog.ceiling;
    if (!backlog.uids.empty()) {
      if (auto f = fetch(session, s::kFetchOldLabel, folder, uidvalidity, backlog.uids, role); !f)
        return fail(f.error());
    }
  }

  if (imap::advance(cursor_, folder, uidvalidity, top, larger(fresh.ceiling, rest)))
    listing_.stale_prefixes.push_back(imap::stale_generation_prefix(source_.account_id(), folder, previous));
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
  auto inbox = reader.read(**session, std::string(imap::kInbox), imap::FolderRole::other);
  if (!inbox) return fail(std::move(inbox.error()));
  const bool on_gmail = gmail.value_or(false);
  // The inbox is still examined under the UIDVALIDITY *inbox.
  if (on_gmail && *inbox) {
    auto tabs = imap::read_gmail_categories(*this, **session, **inbox, stop);
    if (tabs) {
      listing.gmail = std::move(*tabs);
    } else {
      say_not_read(s::kTabsNotRead, account_id(), tabs.error());
      // A search that ran out of time left the stream mid-answer: its rest
      // must not be read as the next command's answer.
      if ((*session)->broken()) {
        drop_session();
        session = this->session(stop);
        if (!session) return fail(std::move(session.error()));
      }
    }
  }
  // A server that marks its inbox \Sent would have it read twice, and all its
  // mail taken for the founder's own.
  if (folders->sent && !imap::is_inbox(*folders->sent)) {
    if (auto r = reader.read(**session, *folders->sent, imap::FolderRole::sent); !r) return fail(r.error());
  }
  if (on_gmail) {
    auto spam = imap::read_spam(*this, **session, folders->spam, stop);
    if (spam) {
      listing.spam = std::move(*spam);
    } else {
      say_not_read(s::kSpamNotRead, account_id(), spam.error());
      if ((*session)->broken()) drop_session();  // the next operation signs in afresh
    }
  }

  auto text = imap::write_cursor(cursor);
  if (!text) return fail(fmt::format(fmt::runtime(s::kCursorUnwritable), text.error()));
  listing.cursor = std::move(*text);
  return listing;
}

}  // namespace ovel::ingest
