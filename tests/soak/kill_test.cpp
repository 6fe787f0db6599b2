// The mail pass killed at random moments, as a shutdown or a crash would.
//
// Dovecot on loopback holds 5,000 messages (INBOX and Sent). A reference
// index is synced once without interruption. Then a second index is synced
// by a process that is killed with SIGKILL at seeded moments and restarted,
// again and again. After every kill: the index passes its integrity check;
// every message stored before is still stored, with the fields the reference
// holds; and the stored cursor never claims a message the index lacks.
// Finally the interrupted index, synced to the end, equals the reference.
//
// OVEL_SOAK_KILLS sets the number of kills (a few by default, 200 or more by
// hand, when every other kill may fall late too); OVEL_SOAK_SEED replays a
// run (the seed is printed either way).
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "ingest/imap/cursor.h"
#include "store/mail/accounts.h"
#include "store/sqlite.h"
#include "store/store.h"
#include "support/dovecot.h"
#include "support/temp_home.h"

extern char** environ;

namespace ovel {
namespace {

using namespace std::chrono_literals;

constexpr int kInbox = 4'500;
constexpr int kSent = 500;

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

std::string mail(int n, std::string_view from, std::string_view to) {
  // Every fifth message answers the one before, so conversations chain.
  const std::string refs = n % 5 == 0 ? fmt::format("In-Reply-To: <m{}@soak.example>\r\n", n - 1) : "";
  return fmt::format(
      "From: {}\r\nTo: {}\r\nSubject: Soak message {}\r\nMessage-ID: <m{}@soak.example>\r\n{}"
      "Date: Mon, 2 Feb 2026 10:{:02}:{:02} +0000\r\n\r\nBody of message {}.\r\n",
      from, to, n, n, refs, (n / 60) % 60, n % 60, n);
}

// The listing fields of every stored message, by id: what a sync must
// reproduce whatever happened to it on the way.
using Rows = std::map<std::string, std::string>;

Rows rows(store::Conn& db) {
  Rows out;
  auto st = db.prepare(
      "SELECT id, thread_id, coalesce(subject, '-'), from_email, coalesce(from_name, '-'), received_at, is_read, "
      "coalesce(direction, '-') FROM messages");
  if (!st) throw std::runtime_error(st.error());
  while (true) {
    auto row = st->step();
    if (!row) throw std::runtime_error(row.error());
    if (!*row) break;
    std::string fields;
    for (int c = 1; c < st->column_count(); ++c) fields += st->text(c).value_or("-") + "|";
    out.emplace(*st->text(0), std::move(fields));
  }
  return out;
}

class SoakTest : public ::testing::Test {
 protected:
  SoakTest() {
    for (int n = 1; n <= kInbox; ++n) dovecot_.deliver("INBOX", mail(n, "bob@partner.example", "ann@example.org"));
    for (int n = kInbox + 1; n <= kInbox + kSent; ++n)
      dovecot_.deliver("Sent", mail(n, "ann@example.org", "bob@partner.example"));
    std::ofstream(dir_ / "ca.pem") << dovecot_.ca().ca_pem();
  }

  // A new index at `file` with the IMAP account "acct".
  static void create(const std::filesystem::path& file) {
    auto s = store::Store::open(file);
    if (!s) throw std::runtime_error(s.error());
    store::MailAccount account{.id = "acct",
                               .provider = "imap",
                               .address = "ann@example.org",
                               .auth_ref = "mail.acct",
                               .created_at = "2026-01-01T00:00:00.000Z"};
    if (auto a = store::add_mail_account(*s, account); !a) throw std::runtime_error(a.error());
  }

  // Starts the sync program on `file`.
  pid_t start(const std::filesystem::path& file) {
    const std::string index = file.string(), port = std::to_string(dovecot_.imaps_port()),
                      ca = (dir_ / "ca.pem").string();
    std::vector<std::string> args = {OVEL_SOAK_SYNC, index, port, dovecot_.user(), dovecot_.password(), ca};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, OVEL_SOAK_SYNC, nullptr, nullptr, argv.data(), environ) != 0)
      throw std::runtime_error("cannot start the sync program");
    return pid;
  }
  // Waits for the program; its exit code, or -signal.
  static int wait(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }

  // Every UID the cursor claims as listed is stored: above the backlog
  // ceiling (when there is one) up to the highest UID listed.
  static void expect_cursor_backed(store::Conn& db, const Rows& stored) {
    auto cursor = db.scalar<std::string>("SELECT cursor_json FROM mail_accounts WHERE id = 'acct'");
    ASSERT_TRUE(cursor) << cursor.error();
    if (!*cursor) return;
    auto read = ingest::imap::read_cursor(**cursor);
    ASSERT_TRUE(read) << read.error();
    for (const auto& [folder, at] : *read) {
      for (std::uint32_t uid = at.backfill_ceiling.value_or(0) + 1; uid <= at.last_uid; ++uid) {
        const std::string id = fmt::format("imap:acct:{}:{}:{}", folder, at.uidvalidity, uid);
        if (!stored.contains(id)) {
          ADD_FAILURE() << "the cursor claims " << id << " but the index lacks it: " << **cursor;
          return;
        }
      }
    }
  }

  testkit::Dovecot dovecot_{{}};
  testkit::TempDir dir_{"ovel-soak"};
};

TEST_F(SoakTest, ASyncKilledAtRandomLosesNothingAndEndsAsAnUninterruptedOne) {
  const auto reference_file = dir_ / "reference.sqlite3";
  create(reference_file);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(wait(start(reference_file)), 0) << "the uninterrupted sync must complete";
  const auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  store::Conn reference_db = *store::Conn::open(reference_file.string());
  const Rows reference = rows(reference_db);
  ASSERT_EQ(reference.size(), static_cast<std::size_t>(kInbox + kSent));

  const std::uint64_t kills = env_number("OVEL_SOAK_KILLS", 4);
  const std::uint64_t seed = env_number("OVEL_SOAK_SEED", static_cast<std::uint64_t>(std::random_device{}()));
  std::fprintf(stderr, "soak: %llu kills, seed %llu (OVEL_SOAK_SEED replays it); a whole sync takes %lld ms\n",
               static_cast<unsigned long long>(kills), static_cast<unsigned long long>(seed),
               static_cast<long long>(whole.count()));
  std::mt19937_64 random(seed);
  // Within the first seconds of a run: the listing's pages, the bodies,
  // classification and the chains all write there, and a kill always finds
  // work under way. A run by hand also kills every other run anywhere in the
  // time a whole sync takes, so that later passes and their cursors are hit.
  std::uniform_int_distribution<std::int64_t> early(10, 3'000);
  std::uniform_int_distribution<std::int64_t> anywhere(10, std::max<std::int64_t>(whole.count(), 3'000));
  const bool by_hand = std::getenv("OVEL_SOAK_KILLS") != nullptr;
  const auto moment = [&](std::uint64_t k) { return by_hand && k % 2 == 1 ? anywhere(random) : early(random); };

  // Synced to the end, an interrupted index must equal the reference.
  const auto expect_as_reference = [&](const std::filesystem::path& file) {
    store::Conn db = *store::Conn::open(file.string());
    EXPECT_EQ(rows(db), reference);
    auto chains = db.scalar<std::int64_t>("SELECT count(*) FROM chains");
    auto reference_chains = reference_db.scalar<std::int64_t>("SELECT count(*) FROM chains");
    ASSERT_TRUE(chains && reference_chains);
    EXPECT_EQ(*chains, *reference_chains);
  };

  int generation = 0;
  auto file = dir_ / fmt::format("killed-{}.sqlite3", generation);
  create(file);
  Rows before;
  std::uint64_t completed = 0;
  for (std::uint64_t k = 0; k < kills; ++k) {
    SCOPED_TRACE(fmt::format("kill {} of seed {}", k + 1, seed));
    const pid_t pid = start(file);
    std::this_thread::sleep_for(std::chrono::milliseconds(moment(k)));
    ::kill(pid, SIGKILL);
    const int code = wait(pid);
    ASSERT_TRUE(code == 0 || code == -SIGKILL) << "the sync program ended with " << code;

    store::Conn db = *store::Conn::open(file.string());
    auto integrity = db.scalar<std::string>("PRAGMA integrity_check");
    ASSERT_TRUE(integrity) << integrity.error();
    ASSERT_EQ(integrity->value_or(""), "ok");
    const Rows now = rows(db);
    for (const auto& [id, fields] : before) {
      auto it = now.find(id);
      ASSERT_NE(it, now.end()) << id << " was stored before the kill and is gone after it";
    }
    for (const auto& [id, fields] : now) {
      auto it = reference.find(id);
      ASSERT_NE(it, reference.end()) << id << " is in no uninterrupted sync";
      ASSERT_EQ(fields, it->second) << id;
    }
    expect_cursor_backed(db, now);
    before = now;
    if (code == 0) {
      // Done before its kill: check the whole, and go on with a fresh index.
      ++completed;
      expect_as_reference(file);
      file = dir_ / fmt::format("killed-{}.sqlite3", ++generation);
      create(file);
      before.clear();
    }
  }
  std::fprintf(stderr, "soak: %llu syncs completed between the kills\n", static_cast<unsigned long long>(completed));

  ASSERT_EQ(wait(start(file)), 0) << "the interrupted sync must complete";
  expect_as_reference(file);
}

}  // namespace
}  // namespace ovel
