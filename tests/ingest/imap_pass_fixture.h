// A mail pass over an IMAP account against dovecot on loopback: the index,
// the account "acct" of ann@example.org, and one pass on a fresh source (as
// the scheduler makes one per pass). Shared by the listing's and the later
// refreshes' tests.
#pragma once

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ingest/imap/source.h"
#include "ingest/pass.h"
#include "store/mail/accounts.h"
#include "store/sqlite.h"
#include "store/store.h"
#include "support/dovecot.h"
#include "support/temp_home.h"

namespace ovel::ingest {

using namespace std::chrono_literals;

inline constexpr std::string_view kAddress = "ann@example.org";

inline std::string mail(std::string_view from, std::string_view subject) {
  return fmt::format(
      "From: {}\r\nTo: ann@example.org\r\nSubject: {}\r\nMessage-ID: <{}@test.example>\r\n"
      "Date: Mon, 2 Feb 2026 10:00:00 +0000\r\n\r\nHello.\r\n",
      from, subject, subject);
}

// A new index at `file` holding the IMAP account `id` of `address`, and a
// connection of the test's own to read it.
inline void open_index(const std::filesystem::path& file, std::optional<store::Store>& store,
                       std::optional<store::Conn>& db, std::string id, std::string_view address) {
  auto s = store::Store::open(file);
  if (!s) throw std::runtime_error(s.error());
  store.emplace(std::move(*s));
  auto c = store::Conn::open(file.string());
  if (!c) throw std::runtime_error(c.error());
  db.emplace(std::move(*c));
  if (auto e = db->exec("PRAGMA busy_timeout = 5000"); !e) throw std::runtime_error(e.error());
  store::MailAccount account{.id = id,
                             .provider = "imap",
                             .address = std::string(address),
                             .auth_ref = "mail." + id,
                             .created_at = "2026-01-01T00:00:00.000Z"};
  if (auto a = store::add_mail_account(*store, account); !a) throw std::runtime_error(a.error());
}

class ImapPassTest : public ::testing::Test {
 protected:
  explicit ImapPassTest(testkit::Dovecot::Options options = {}) : dovecot_(std::move(options)) {
    open_index(dir_ / "index.sqlite3", store_, db_, "acct", kAddress);
  }

  void deliver(std::string_view folder, int n, std::string_view from = "bob@partner.example") {
    for (int i = 0; i < n; ++i) dovecot_.deliver(folder, mail(from, fmt::format("{}-{}", folder, delivered_++)));
  }

  // One pass over the account as stored, on a fresh source (as the scheduler
  // makes one per pass); its events are in events_ until the next.
  SyncReport pass() {
    auto accounts = store::list_mail_accounts(*store_);
    if (!accounts || accounts->empty()) throw std::runtime_error("no account");
    ImapTestSeams seams;
    seams.anchors = *imap::TrustAnchors::from_pem(dovecot_.ca().ca_pem());
    seams.step_limit = 20s;
    ImapSource source("acct", std::string(kAddress), dovecot_.password(),
                      ImapServer{"localhost", static_cast<std::uint16_t>(dovecot_.imaps_port()), dovecot_.user()},
                      std::move(seams));
    events_.clear();
    auto report =
        ingest::pass(*store_, accounts->front(), source, [&](const SyncEvent& e) { events_.push_back(e); }, {});
    if (!report) throw std::runtime_error(report.error());
    return *report;
  }

  std::string cursor() {
    auto v = db_->scalar<std::string>("SELECT cursor_json FROM mail_accounts WHERE id = 'acct'");
    if (!v) throw std::runtime_error(v.error());
    return v->value_or("<none>");
  }
  std::int64_t count(std::string_view where) {
    auto v = db_->scalar<std::int64_t>(fmt::format("SELECT COUNT(*) FROM messages WHERE {}", where));
    if (!v) throw std::runtime_error(v.error());
    return v->value_or(-1);
  }
  // The one text a query answers ("<none>" for no row or NULL).
  std::string text(std::string_view query) {
    auto v = db_->scalar<std::string>(query);
    if (!v) throw std::runtime_error(v.error());
    return v->value_or("<none>");
  }
  // The trouble events of the last pass, as "step: message".
  std::vector<std::string> troubles() const {
    std::vector<std::string> out;
    for (const SyncEvent& e : events_)
      if (const auto* t = std::get_if<SyncEvent::Trouble>(&e.value)) out.push_back(t->step + ": " + t->message);
    return out;
  }
  std::string uidvalidity(std::string_view folder) {
    std::string out = dovecot_.doveadm({"-f", "flow", "mailbox", "status"}, {"uidvalidity", std::string(folder)});
    auto at = out.find("uidvalidity=");
    if (at == std::string::npos) throw std::runtime_error(out);
    return out.substr(at + 12, out.find_first_not_of("0123456789", at + 12) - at - 12);
  }

  testkit::Dovecot dovecot_;
  testkit::TempDir dir_{"ovel-imap-pass"};
  std::optional<store::Store> store_;
  std::optional<store::Conn> db_;
  int delivered_ = 0;
  std::vector<SyncEvent> events_;
};

}  // namespace ovel::ingest
