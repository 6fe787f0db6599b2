// What the tests against the scripted IMAP server share: a source signed in
// as ann of account a1 with a one-second step limit, a FETCH handler with
// fixed responses, and the commands the server saw after LOGIN.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ingest/imap/source.h"
#include "support/imap_script.h"

namespace ovel::ingest::testing_kit {

inline ImapSource& scripted_source(std::optional<ImapSource>& source, const testkit::TestCa& ca,
                                   const testkit::ScriptedImapServer& server, std::string account = "a1") {
  if (!source) {
    ImapTestSeams seams;
    seams.anchors = *imap::TrustAnchors::from_pem(ca.ca_pem());
    seams.step_limit = std::chrono::seconds(1);
    source.emplace(std::move(account), "ann@x.org", "pw",
                   ImapServer{"localhost", static_cast<std::uint16_t>(server.port()), "ann"}, std::move(seams));
  }
  return *source;
}

// UID FETCH answers these responses, then OK.
inline void fetch_answers(testkit::ScriptedImapServer& server, std::vector<std::string> responses) {
  server.on("UID FETCH", [responses](const testkit::ImapCommand& c) {
    std::vector<std::string> lines = responses;
    lines.push_back(testkit::ScriptedImapServer::ok(c));
    return testkit::ImapReply::lines(lines);
  });
}

// The commands after LOGIN, as "VERB args".
inline std::vector<std::string> sent_after_login(const testkit::ScriptedImapServer& server) {
  std::vector<std::string> out;
  for (const testkit::ImapCommand& c : server.commands())
    if (c.verb != "LOGIN") out.push_back(c.args.empty() ? c.verb : c.verb + " " + c.args);
  return out;
}

}  // namespace ovel::ingest::testing_kit
