// The mail pass as its own process, for the test that kills it: opens the
// index, then runs passes over its one IMAP account until the mailbox is
// listed whole (a pass that adds nothing, with no backlog left in any
// folder). Exits 0 then, 2 when a pass fails (its sentence on stderr).
//
//   ovel-soak-sync <index> <port> <user> <password> <ca.pem>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "ingest/imap/cursor.h"
#include "ingest/imap/source.h"
#include "ingest/pass.h"
#include "store/mail/accounts.h"
#include "store/store.h"

namespace {

using namespace ovel;

bool backlog_left(const std::optional<std::string>& cursor) {
  if (!cursor) return true;
  auto read = ingest::imap::read_cursor(*cursor);
  if (!read) return true;
  for (const auto& [folder, at] : *read)
    if (at.backfill_ceiling) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: ovel-soak-sync <index> <port> <user> <password> <ca.pem>\n");
    return 64;
  }
  std::ifstream pem_file(argv[5]);
  const std::string pem{std::istreambuf_iterator<char>(pem_file), {}};
  auto store = store::Store::open(argv[1]);
  if (!store) {
    std::fprintf(stderr, "%s\n", store.error().c_str());
    return 2;
  }
  for (int pass = 0; pass < 100; ++pass) {
    auto accounts = store::list_mail_accounts(*store);
    if (!accounts || accounts->empty()) {
      std::fprintf(stderr, "no account\n");
      return 2;
    }
    ingest::ImapTestSeams seams;
    seams.anchors = *ingest::imap::TrustAnchors::from_pem(pem);
    seams.step_limit = std::chrono::seconds(30);
    ingest::ImapSource source(accounts->front().id, accounts->front().address, argv[4],
                              ingest::ImapServer{"localhost", static_cast<std::uint16_t>(std::stoi(argv[2])), argv[3]},
                              std::move(seams));
    auto report = ingest::pass(*store, accounts->front(), source, {}, {});
    if (!report) {
      std::fprintf(stderr, "%s\n", report.error().c_str());
      return 2;
    }
    auto after = store::list_mail_accounts(*store);
    if (!after || after->empty()) return 2;
    if (report->inserted == 0 && !backlog_left(after->front().cursor)) return 0;
  }
  std::fprintf(stderr, "the mailbox was not listed whole in 100 passes\n");
  return 2;
}
