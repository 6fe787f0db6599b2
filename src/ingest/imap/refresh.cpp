// ImapSource::refresh_flags and refresh_list_marks: one bounded step of each
// folder's downward walk per pass (see sweep.h).
//
// Both run the same walk over the windows the plan gives: examine each
// window's folder once (read-only), read the window, record it. A folder the
// server no longer has (renamed or deleted elsewhere, but still in the
// cursor, which never forgets a folder) answers EXAMINE with NO; one the
// server renumbered answers another UIDVALIDITY. Either is passed over for
// this refresh without an error, its walk left where it was, and the UIDs its
// windows would have taken go to the folders after it: otherwise one vanished
// folder would end every refresh, or spend every refresh's budget, and the
// read and starred states of every other folder would never come back.
// Transport faults and time-outs still end the refresh.
#include <chrono>
#include <set>

#include <fmt/format.h>

#include "ingest/imap/cursor.h"
#include "ingest/imap/sentences.h"
#include "ingest/imap/source.h"
#include "ingest/imap/sweep.h"
#include "rt/clock.h"
#include "store/mail/imap_ids.h"

namespace ovel::ingest {
namespace {

namespace s = imap::sentence;

// What one kind of walk does with a window.
struct WalkSteps {
  std::string_view read_label;  // the window's step label; {} is the folder
  std::string_view unwritable;  // the state's encoding failed; {} is the encoder's reason
  bool rests = false;           // a complete walk starts again after a day
};

// Runs the walk and answers its new state text. `read(session, window, io)`
// reads one window and keeps what it found; it is called only for windows of
// an examined folder of the right generation.
template <class Read>
Result<std::string> walk(ImapSource& source, std::string_view cursor_text, const std::optional<std::string>& stored,
                         const WalkSteps& steps, std::stop_token stop, Read read) {
  auto cursor = imap::read_cursor(cursor_text);
  if (!cursor) return fail(fmt::format(fmt::runtime(s::kSweepCursorUnreadable), cursor.error()));
  imap::FlagSweep sweep = imap::read_sweep(stored);

  const text::Instant now = rt::clock().now();
  const std::string now_text = text::iso_millis(now);
  const std::string stale =
      steps.rests ? text::iso_millis(now - std::chrono::seconds(imap::kSweepRestSeconds)) : std::string();

  imap::Session* session = nullptr;
  std::optional<std::string> open;     // the folder examined last, of the window's generation
  std::set<std::string> passed_over;   // folders that cannot be read in this refresh
  std::uint32_t budget = imap::kRefreshUids;
  bool replan = true;
  while (replan) {
    replan = false;
    imap::ImapCursor readable = *cursor;
    for (const std::string& folder : passed_over) readable.erase(folder);
    const std::vector<imap::FlagWindow> windows = imap::plan_flag_windows(readable, sweep, stale, budget);
    if (windows.empty()) break;
    if (!session) {
      auto made = source.session(stop);
      if (!made) return fail(std::move(made.error()));
      session = *made;
    }
    for (const imap::FlagWindow& window : windows) {
      if (passed_over.contains(window.folder)) continue;
      if (open != window.folder) {
        open.reset();
        auto examined = source.with_io_timeout(
            fmt::format(fmt::runtime(s::kOpenLabel), window.folder), stop,
            [&](const imap::Io& io) -> Result<std::optional<imap::Examined>> {
              auto e = session->examine(window.folder, io);
              if (e) return std::optional(*e);
              if (e.error().kind == imap::Failure::Kind::refused && e.error().status == imap::StatusWord::no)
                return std::nullopt;
              return fail(fmt::format(fmt::runtime(s::kCannotOpen), window.folder, e.error().text));
            });
        if (!examined) return fail(std::move(examined.error()));
        if (!*examined || (*examined)->uidvalidity != window.uidvalidity) {
          passed_over.insert(window.folder);
          replan = true;
          continue;
        }
        open = window.folder;
      }
      auto done = source.with_io_timeout(fmt::format(fmt::runtime(steps.read_label), window.folder), stop,
                                         [&](const imap::Io& io) { return read(*session, window, io); });
      if (!done) return fail(std::move(done.error()));
      imap::record_flag_window(sweep, window, now_text);
      budget -= window.to_uid - window.from_uid + 1;
    }
  }

  auto text = imap::write_sweep(sweep);
  if (!text) return fail(fmt::format(fmt::runtime(steps.unwritable), text.error()));
  return std::move(*text);
}

}  // namespace

Result<std::optional<FlagRefresh>> ImapSource::refresh_flags(std::string_view cursor,
                                                             const std::optional<std::string>& stored,
                                                             std::stop_token stop) {
  FlagRefresh out;
  auto sweep = walk(*this, cursor, stored, {s::kRereadFlagsLabel, s::kSweepUnwritable, true}, std::move(stop),
                    [&](imap::Session& session, const imap::FlagWindow& w, const imap::Io& io) -> Status {
                      auto flags = imap::fetch_flags(session, w.from_uid, w.to_uid, io);
                      if (!flags) return fail(std::move(flags.error()));
                      for (const imap::FlagEntry& f : *flags)
                        out.flags.push_back({store::imap_message_id(account_id_, w.folder, w.uidvalidity, f.uid),
                                             f.seen, f.flagged});
                      return {};
                    });
  if (!sweep) {
    drop_session();
    return fail(std::move(sweep.error()));
  }
  out.sweep = std::move(*sweep);
  return out;
}

Result<std::optional<ListMarkRefresh>> ImapSource::refresh_list_marks(std::string_view cursor,
                                                                      const std::optional<std::string>& stored,
                                                                      std::stop_token stop) {
  ListMarkRefresh out;
  auto walked = walk(*this, cursor, stored, {s::kReadListsLabel, s::kWalkUnwritable, false}, std::move(stop),
                     [&](imap::Session& session, const imap::FlagWindow& w, const imap::Io& io) -> Status {
                       auto marks = imap::fetch_list_marks(session, w.from_uid, w.to_uid, io);
                       if (!marks) return fail(std::move(marks.error()));
                       for (const auto& [uid, bulk] : *marks)
                         out.marks.push_back({store::imap_message_id(account_id_, w.folder, w.uidvalidity, uid), bulk});
                       return {};
                     });
  if (!walked) {
    drop_session();
    return fail(std::move(walked.error()));
  }
  out.walk = std::move(*walked);
  return out;
}

}  // namespace ovel::ingest
