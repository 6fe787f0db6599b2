// The flag sweep's and list-mark walk's state, planning and commands (see
// sweep.h).
#include "ingest/imap/sweep.h"

#include <algorithm>
#include <limits>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "ingest/imap/envelope.h"
#include "ingest/imap/fetch_answer.h"
#include "ingest/imap/sentences.h"
#include "ingest/imap/state_json.h"

namespace ovel::ingest::imap {
namespace {

namespace s = sentence;

// Reads one folder's entry strictly: the three numbers must be present and fit 32 bits, or there
// is no entry. Keys it doesn't look up are ignored.
std::optional<FolderSweep> read_folder(const text::Json& v) {
  if (!v.is_object()) return std::nullopt;
  FolderSweep f;
  for (auto [key, field] : {std::pair{"uidvalidity", &f.uidvalidity}, std::pair{"top", &f.top},
                            std::pair{"below", &f.below}}) {
    auto it = v.find(key);
    if (it == v.end()) return std::nullopt;
    auto n = as_u32(*it);
    if (!n) return std::nullopt;
    *field = *n;
  }
  // A missing or null time means no walk of this folder has finished yet; a value of another type
  // rejects the entry.
  if (auto it = v.find("swept_at"); it != v.end() && !it->is_null()) {
    if (!it->is_string()) return std::nullopt;
    f.swept_at = it->get<std::string>();
  }
  return f;
}

// The UID after `uid`, staying at the largest one.
std::uint32_t after(std::uint32_t uid) {
  // Adding 1 to 4294967295 would wrap to 0, and a `below` of 0 reads as a finished walk.
  return uid == std::numeric_limits<std::uint32_t>::max() ? uid : uid + 1;
}

// A walk from the folder's current top, forgetting the earlier one.
FolderSweep fresh(std::uint32_t uidvalidity, std::uint32_t last_uid, std::optional<std::string> swept_at) {
  // `below` is exclusive: with last_uid 500 the walk starts at 501 and its first window ends at
  // 500. With last_uid 0 it starts at 1, which already counts as complete.
  return FolderSweep{uidvalidity, last_uid, after(last_uid), std::move(swept_at)};
}

// The UID of one FETCH answer, and whether it lies in from..to.
std::optional<std::uint32_t> uid_in(const std::vector<FetchItem>& items, std::uint32_t from, std::uint32_t to) {
  std::optional<std::uint32_t> uid;
  for (const FetchItem& item : items)
    if (const auto* u = std::get_if<UidItem>(&item)) uid = u->value;
  // A server may send FETCH data nobody asked for, so an answer without a UID or with one outside
  // the window is not taken as part of it.
  if (!uid || *uid < from || *uid > to) return std::nullopt;
  return uid;
}

}  // namespace

FlagSweep read_sweep(const std::optional<std::string>& stored) {
  if (!stored) return {};
  auto doc = parse_folder_map(*stored, "the sweep");
  if (!doc || !doc->is_object()) return {};
  FlagSweep out;
  for (const auto& [name, value] : doc->items()) {
    auto folder = read_folder(value);
    // One unreadable folder discards the whole sweep, and planning then starts each folder in the
    // cursor afresh. The cost is repeated reading, not a failed pass.
    if (!folder) return {};
    out[name] = std::move(*folder);
  }
  return out;
}

Result<std::string> write_sweep(const FlagSweep& sweep) {
  text::Json doc = text::Json::object();
  for (const auto& [name, f] : sweep) {
    text::Json entry = {{"uidvalidity", f.uidvalidity}, {"top", f.top}, {"below", f.below}};
    // Left out when unset, which read_folder reads back as no finished walk.
    if (f.swept_at) entry["swept_at"] = *f.swept_at;
    doc[name] = std::move(entry);
  }
  return dump_folder_map(doc);
}

// Adds or resets entries in `sweep` but doesn't move `below` for the windows it hands out;
// record_flag_window does that, so a window that was never recorded is planned again. The budget
// counts UIDs in the ranges, not messages that exist. Were kWindowUids 200, a `below` of 501 and a
// budget of 300 would give 301..500, then 201..300.
std::vector<FlagWindow> plan_flag_windows(const ImapCursor& cursor, FlagSweep& sweep, std::string_view stale,
                                          std::uint32_t budget) {
  std::vector<FlagWindow> out;
  for (const auto& [name, folder] : cursor) {
    // Stops before touching the entry, so folders later in the cursor wait unchanged for another
    // call.
    if (budget == 0) break;
    const std::uint32_t uidvalidity = folder.uidvalidity;
    auto [it, added] = sweep.try_emplace(name, fresh(uidvalidity, folder.last_uid, std::nullopt));
    FolderSweep& entry = it->second;
    // UIDs of another generation name other messages, so both the position and the finish time are
    // dropped; keeping the time could let the new generation rest unread.
    if (entry.uidvalidity != uidvalidity) entry = fresh(uidvalidity, folder.last_uid, std::nullopt);
    // UIDs start at 1, so nothing is left beneath a `below` of 0 or 1. The finish time is compared
    // with `stale` as text, which orders correctly only if both are written in the same sortable
    // format.
    if (entry.below < 2) {
      // Complete: rest while the last walk is fresh, else walk again from
      // today's top (a folder still empty stays complete without a window).
      if (entry.swept_at && std::string_view(*entry.swept_at) >= stale) continue;
      // Keeps the previous finish time while the new walk runs; recording its last window replaces
      // it.
      entry = fresh(uidvalidity, folder.last_uid, entry.swept_at);
    }
    std::uint32_t edge = entry.below;
    while (budget > 0 && edge >= 2) {
      // Capping at edge - 1 ends the last window on UID 1 and keeps the unsigned subtraction from
      // wrapping: edge 51 allows at most 50, giving 1..50.
      const std::uint32_t n = std::min({budget, edge - 1, kWindowUids});
      out.push_back(FlagWindow{name, uidvalidity, edge - n, edge - 1});
      budget -= n;
      edge -= n;
    }
  }
  return out;
}

// Windows must be recorded in the order planned, from the top down. Recording 201..300 before
// 301..500 moves `below` to 201, and the upper window is then ignored as already covered.
void record_flag_window(FlagSweep& sweep, const FlagWindow& window, std::string_view now) {
  auto it = sweep.find(window.folder);
  // A result for a folder no longer tracked, or from an earlier generation, must not move the
  // current walk.
  if (it == sweep.end() || it->second.uidvalidity != window.uidvalidity) return;
  FolderSweep& entry = it->second;
  if (window.from_uid >= entry.below) return;
  entry.below = window.from_uid;
  // Reaching UID 1 finishes the walk; `now` has to be in the format later passed as `stale`.
  if (window.from_uid <= 1) entry.swept_at = std::string(now);
}

// The result can be shorter than the range, since UIDs with no message get no answer. Entries
// stand in the order the answers arrive.
Result<std::vector<FlagEntry>> fetch_flags(Session& session, std::uint32_t from, std::uint32_t to, const Io& io) {
  static constexpr FetchSentences kSentences{s::kCannotAskFlags, s::kClosedInFlags, s::kLostFlags, s::kFlagsRefused};
  std::vector<FlagEntry> out;
  auto done = run_fetch(session, Command("UID FETCH").atom(fmt::format("{}:{}", from, to)).atom("(FLAGS)"),
                        kSentences, io, [&](std::vector<FetchItem>& items) {
                          auto uid = uid_in(items, from, to);
                          if (!uid) return;
                          MessageFlags flags;
                          for (const FetchItem& item : items)
                            if (const auto* f = std::get_if<FlagsItem>(&item)) flags = read_flags(f->names);
                          out.push_back({*uid, flags.seen, flags.flagged});
                        });
  if (!done) return fail(std::move(done.error()));
  return out;
}

// Asks for just the three headers the bulk check needs, and PEEK keeps the server from marking the
// messages as read.
Result<std::vector<std::pair<std::uint32_t, noise::Bulk>>> fetch_list_marks(Session& session, std::uint32_t from,
                                                                           std::uint32_t to, const Io& io) {
  static constexpr FetchSentences kSentences{s::kCannotAskLists, s::kClosedInLists, s::kLostLists, s::kListsRefused};
  std::vector<std::pair<std::uint32_t, noise::Bulk>> out;
  auto done = run_fetch(
      session,
      Command("UID FETCH")
          .atom(fmt::format("{}:{}", from, to))
          .atom("(BODY.PEEK[HEADER.FIELDS (LIST-UNSUBSCRIBE LIST-ID PRECEDENCE)])"),
      kSentences, io, [&](std::vector<FetchItem>& items) {
        auto uid = uid_in(items, from, to);
        if (!uid) return;
        std::optional<std::string> headers;
        // A section sent without data counts as empty headers and still yields an entry, while an
        // answer with no body section at all yields none.
        for (const FetchItem& item : items)
          if (const auto* b = std::get_if<BodySectionItem>(&item)) headers = b->data.value_or(std::string());
        if (headers) out.emplace_back(*uid, noise::bulk_of_headers(*headers));
      });
  if (!done) return fail(std::move(done.error()));
  return out;
}

}  // namespace ovel::ingest::imap
