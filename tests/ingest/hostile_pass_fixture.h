// Mail passes of the account "acct" (ann@x.org) against the hostile IMAP
// server of the test kit: a fresh source per pass, as the scheduler makes
// one, with a short step limit, and what the pass left in the index.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "imap_pass_fixture.h"
#include "ingest/imap/source.h"
#include "ingest/pass.h"
#include "store/mail/accounts.h"
#include "store/mail/skipped.h"
#include "support/hostile_imap.h"

namespace ovel::ingest {

class HostilePassTest : public ::testing::Test {
 protected:
  HostilePassTest() { open_index(dir_ / "index.sqlite3", store_, db_, "acct", "ann@x.org"); }

  // A plain message of `uid`, received on 2 February 2026 that many minutes
  // after 08:00, so that a higher UID is newer.
  static testkit::HostileMessage note(std::uint32_t uid) {
    return {.uid = uid,
            .subject = fmt::format("note {}", uid),
            .internal_date = fmt::format("02-Feb-2026 {:02}:{:02}:00 +0000", 8 + uid / 60, uid % 60),
            .text = fmt::format("Text {}.", uid)};
  }
  // `n` of them in INBOX, UIDs from `first` on.
  void messages(std::uint32_t n, std::uint32_t first = 1) {
    for (std::uint32_t uid = first; uid < first + n; ++uid) server_.add("INBOX", note(uid));
  }

  Result<SyncReport> pass(std::chrono::seconds step_limit = std::chrono::seconds(1)) {
    auto accounts = store::list_mail_accounts(*store_);
    if (!accounts || accounts->empty()) throw std::runtime_error("no account");
    ImapTestSeams seams;
    seams.anchors = *imap::TrustAnchors::from_pem(ca_.ca_pem());
    seams.step_limit = step_limit;
    ImapSource source("acct", "ann@x.org", "pw",
                      ImapServer{"localhost", static_cast<std::uint16_t>(server_.port()), "ann"}, std::move(seams));
    events_.clear();
    return ingest::pass(*store_, accounts->front(), source, [&](const SyncEvent& e) { events_.push_back(e); }, {});
  }
  SyncReport pass_or_throw(std::chrono::seconds step_limit = std::chrono::seconds(1)) {
    auto report = pass(step_limit);
    if (!report) throw std::runtime_error(report.error());
    return *report;
  }

  std::string text(std::string_view query) {
    auto v = db_->scalar<std::string>(query);
    if (!v) throw std::runtime_error(v.error());
    return v->value_or("<none>");
  }
  std::int64_t count(std::string_view where) {
    return std::stoll(text(fmt::format("SELECT COUNT(*) FROM messages WHERE {}", where)));
  }
  std::string cursor() { return text("SELECT cursor_json FROM mail_accounts WHERE id = 'acct'"); }
  // The UIDs of the stored INBOX messages, ascending, joined by spaces.
  std::string uids(std::string_view where = "1") {
    return text(fmt::format(
        "SELECT group_concat(uid, ' ') FROM (SELECT CAST(substr(id, length('imap:acct:INBOX:1:') + 1) AS INTEGER) AS uid "
        "FROM messages WHERE {} ORDER BY uid)",
        where));
  }
  std::vector<store::SkippedMessage> left_out() {
    auto list = store::skipped_messages(*store_, "acct");
    if (!list) throw std::runtime_error(list.error());
    return *list;
  }
  // From now on the server refuses the sign-ins whose number (counted from
  // 1 over every connection from now on) is in `refused`, as a server that
  // stops answering for a while does.
  void refuse_sign_ins(std::vector<int> refused) {
    sign_ins_ = 0;
    server_.script().on("LOGIN", [this, refused = std::move(refused)](const testkit::ImapCommand& c) {
      const int n = ++sign_ins_;
      const bool no = std::ranges::find(refused, n) != refused.end();
      return testkit::ImapReply::lines(
          {no ? c.tag + " NO [UNAVAILABLE] try later" : testkit::ScriptedImapServer::ok(c)});
    });
  }

  // The trouble events of the last pass, as "step: message".
  std::vector<std::string> troubles() const {
    std::vector<std::string> out;
    for (const SyncEvent& e : events_)
      if (const auto* t = std::get_if<SyncEvent::Trouble>(&e.value)) out.push_back(t->step + ": " + t->message);
    return out;
  }

  testkit::TempDir dir_{"ovel-imap-hostile-server"};
  std::optional<store::Store> store_;
  std::optional<store::Conn> db_;
  testkit::TestCa ca_;
  testkit::HostileImapServer server_{ca_};
  std::vector<SyncEvent> events_;
  std::atomic<int> sign_ins_ = 0;
};

}  // namespace ovel::ingest
