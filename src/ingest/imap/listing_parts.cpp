// take_newest and the envelope fetch (see listing.h).
#include "ingest/imap/listing.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include <fmt/format.h>

#include "ingest/imap/fetch_answer.h"
#include "ingest/imap/sentences.h"

namespace ovel::ingest::imap {

// Sorting and removing repeats first makes the limit count distinct UIDs. With {5, 3, 9, 3} and a
// limit of 2, the list becomes 3, 5, 9 and cut is 1, so 5 and 9 are returned with ceiling 3. Past
// the early return cut is at least 1, which keeps cut - 1 in range; a limit of 0 gives no UIDs and
// the largest one as ceiling.
Newest take_newest(std::vector<std::uint32_t> uids, std::size_t limit) {
  std::sort(uids.begin(), uids.end());
  uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
  if (limit >= uids.size()) return {std::move(uids), std::nullopt};
  const std::size_t cut = uids.size() - limit;
  Newest out{std::vector<std::uint32_t>(uids.begin() + static_cast<std::ptrdiff_t>(cut), uids.end()), uids[cut - 1]};
  return out;
}

std::string uid_set(const std::vector<std::uint32_t>& uids) { return fmt::format("{}", fmt::join(uids, ",")); }

// A text that is absent counts as zero bytes.
std::size_t raw_bytes(const RawFetch& raw) {
  return raw.header.size() + raw.subject.value_or("").size() + raw.from_email.value_or("").size() +
         raw.from_name.value_or("").size();
}

namespace {

// Which kinds of item one FETCH response carried.
struct Carried {
  bool envelope = false, flags = false, date = false, thread = false, header = false;
};

// merge goes by these marks rather than by the record's fields, so an envelope without a subject
// still clears the subject an earlier response gave.
Carried carried(std::span<const FetchItem> items) {
  Carried c;
  for (const FetchItem& item : items) {
    if (std::holds_alternative<Envelope>(item)) c.envelope = true;
    else if (std::holds_alternative<FlagsItem>(item)) c.flags = true;
    else if (std::holds_alternative<InternalDateItem>(item)) c.date = true;
    else if (std::holds_alternative<GmThreadIdItem>(item)) c.thread = true;
    else if (const auto* b = std::get_if<BodySectionItem>(&item); b && b->is_header()) c.header = true;
  }
  return c;
}

// `later` over `into`: what the later response carried replaces what the
// earlier one said of the same kind.
void merge(RawFetch& into, RawFetch&& later, const Carried& c) {
  if (c.envelope) {
    into.subject = std::move(later.subject);
    into.from_email = std::move(later.from_email);
    into.from_name = std::move(later.from_name);
  }
  if (c.flags) {
    into.seen = later.seen;
    into.flagged = later.flagged;
  }
  if (c.date) into.internal_date = std::move(later.internal_date);
  if (c.thread) into.gm_thread_id = later.gm_thread_id;
  if (c.header) into.header = std::move(later.header);
}

}  // namespace

Result<EnvelopeAnswer> fetch_envelope_answer(Session& session, std::span<const std::uint32_t> uids, bool gmail,
                                             const Io& io, std::size_t budget, EnvelopeAnswer* partial) {
  static constexpr FetchSentences kSentences{sentence::kCannotAskDetails, sentence::kClosedInDetails,
                                             sentence::kLostDetails, sentence::kFetchRefused};
  const std::unordered_set<std::uint32_t> asked(uids.begin(), uids.end());
  std::unordered_map<std::uint32_t, std::size_t> at;  // where a UID's record is in out.fetched
  EnvelopeAnswer out;
  // Swapping with empty vectors gives their memory back at once, where clear() would keep the
  // capacity. The counts in bytes and answers stay and go on growing.
  auto drop_all = [&] {
    out.over = true;
    std::vector<RawFetch>().swap(out.fetched);
    std::vector<UnreadableFetch>().swap(out.unreadable);
    at.clear();
  };
  auto done = run_fetch(
      session,
      Command("UID FETCH").atom(uid_set(std::vector<std::uint32_t>(uids.begin(), uids.end())))
          .atom(gmail ? kGmailEnvelopeItems : kEnvelopeItems),
      kSentences, io,
      [&](std::vector<FetchItem>& items) {
        // The UID as raw_fetch_from_attrs takes it (the last one given),
        // looked at before anything else of the answer is decoded.
        std::optional<std::uint32_t> uid;
        // No break here: the last UID item has to win.
        for (const FetchItem& i : items)
          if (const auto* u = std::get_if<UidItem>(&i)) uid = u->value;
        if (!uid || !asked.contains(*uid)) return;
        auto raw = raw_fetch_from_attrs(items);
        if (!raw) return;
        ++out.answers;
        const std::size_t size = raw_bytes(*raw);
        // Every response counts in full, even one that merge folds into an existing record. With a
        // budget of 100, two responses of 60 bytes for one UID make 120 and drop the whole answer;
        // exactly 100 still fits.
        out.bytes += size;
        if (out.over) return;
        if (out.bytes > budget) return drop_all();
        // The index is taken before the push_back, so for a fresh UID it is the place the new
        // record is about to get.
        auto [it, fresh] = at.try_emplace(raw->uid, out.fetched.size());
        if (fresh) out.fetched.push_back(std::move(*raw));
        else merge(out.fetched[it->second], std::move(*raw), carried(items));
      },
      [&](const Response& r, std::string why) {
        if (out.over) return;
        // One description serves every message the answer then lacks.
        auto uid = fetch_uid_hint(r);
        // A refusal with a UID hint is kept when that UID was asked for; of those without a hint
        // only the first is kept.
        if (uid ? !asked.contains(*uid) : std::ranges::any_of(out.unreadable, [](const auto& u) { return !u.uid; }))
          return;
        out.unreadable.push_back({uid, std::move(why)});
      });
  if (!done) {
    // An answer over budget leaves the caller's partial untouched, as does success.
    if (partial && !out.over) *partial = std::move(out);
    return fail(std::move(done.error()));
  }
  return out;
}

}  // namespace ovel::ingest::imap
