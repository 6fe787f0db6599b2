// The connect-time check of a mailbox (probe.h).
#include "ingest/imap/probe.h"

#include <fmt/format.h>

#include "ingest/imap/sentences.h"

namespace ovel::ingest::imap {
namespace {

constexpr std::string_view kProbedFolder = "INBOX";

Clock::time_point after(std::chrono::nanoseconds limit) {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(limit);
}

}  // namespace

Status probe_mailbox(const ImapSource& source, std::chrono::nanoseconds exchange_limit, std::stop_token stop) {
  auto session = source.connect(stop);
  if (!session) return fail(std::move(session.error()));

  Status opened;
  {
    const Io io(stop, after(exchange_limit));
    if (auto examined = session->examine(kProbedFolder, io); !examined)
      opened = fail(fmt::format(fmt::runtime(sentence::kCannotOpen), kProbedFolder, examined.error().text));
  }
  // Sent whatever EXAMINE answered; its own outcome does not matter. A
  // session that EXAMINE left broken sends nothing.
  {
    const Io io(stop, after(exchange_limit));
    (void)session->logout(io);
  }
  return opened;
}

}  // namespace ovel::ingest::imap
