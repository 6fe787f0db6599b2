// Every writer that promises all or nothing, with the disk failing under it.
//
// For each writer, a clean run first counts its writes and syncs and records
// what it leaves. Then, on a fresh copy of the same index each time, the Nth
// write (as an I/O error, then as a full disk) or the Nth sync fails: the
// index afterwards holds all of the call's effects or none of them (or, for
// forgetting, only finished deletions that the call run again completes), passes
// SQLite's integrity check and the full-text index's own, and the same Store
// goes on working (the call, run again, leaves what the clean run left).
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "faulty_vfs.h"
#include "index_rows.h"
#include "ledger_testing.h"
#include "mail_write_fixture.h"
#include "obligations/identity.h"
#include "rt/clock.h"
#include "store/ledger/write.h"
#include "store/mail/chain_rebuild.h"
#include "store/mail/detail.h"
#include "store/mail/forget.h"
#include "store/mail/owner.h"
#include "store/mail/upsert.h"
#include "store/store.h"
#include "store_testing.h"
#include "support/temp_home.h"
#include "text/time.h"

namespace ovel::store {
namespace {

using testing::FaultAt;
using testing::FaultyVfs;
using testing::MessageRow;

// The rows of the tables a writer touches, every column, in rowid order.
std::string dump(Conn& db, const std::vector<std::string>& tables) {
  std::string out;
  for (const std::string& table : tables) {
    auto st = db.prepare(fmt::format("SELECT * FROM {} ORDER BY rowid", table));
    if (!st) return st.error();
    out += table + ":\n";
    while (true) {
      auto row = st->step();
      if (!row) return row.error();
      if (!*row) break;
      for (int c = 0; c < st->column_count(); ++c) out += st->text(c).value_or("-") + "|";
      out += "\n";
    }
  }
  return out;
}

struct Writer {
  std::string name;
  std::vector<std::string> tables;
  std::function<void(Store&, Conn&)> seed;
  std::function<Status(Store&)> run;
  // Forgetting deletes one statement at a time outside a transaction (its
  // compaction cannot run inside one): what it promises instead is that a
  // part-way failure keeps only deletions and the same call finishes the job.
  bool all_or_nothing = true;
};

Status status_of(const auto& result) {
  if (!result) return fail(result.error());
  return {};
}

NewMessage listed(std::string id, std::string thread = "") {
  NewMessage m = testing::listing(std::move(id));
  if (!thread.empty()) m.thread_id = std::move(thread);
  return m;
}

std::vector<Writer> writers() {
  std::vector<Writer> out;
  out.push_back({"a page of the listing",
                 {"messages"},
                 [](Store& s, Conn&) { ASSERT_TRUE(upsert_messages(s, std::vector{listed("m0")})); },
                 [](Store& s) {
                   NewMessage changed = listed("m0");
                   changed.subject = "Changed";
                   return status_of(upsert_messages(s, std::vector{changed, listed("m1"), listed("m2"), listed("m3")}));
                 }});
  out.push_back({"a message's details",
                 {"messages"},
                 [](Store& s, Conn&) { ASSERT_TRUE(upsert_messages(s, std::vector{listed("m1")})); },
                 [](Store& s) {
                   return set_detail(s, MessageDetail{.id = "m1",
                                                      .to = {"ann@x.org", "bob@x.org"},
                                                      .server_body_state = "available",
                                                      .body = std::string(3000, 'b') + " the invoice is attached",
                                                      .body_html = "<p>the invoice</p>"});
                 }});
  out.push_back({"the flag sweep",
                 {"messages"},
                 [](Store& s, Conn&) { ASSERT_TRUE(upsert_messages(s, std::vector{listed("m1"), listed("m2")})); },
                 [](Store& s) {
                   const std::vector<FlagChange> flags = {{"m1", true, true}, {"m2", true, false}};
                   return status_of(set_message_flags(s, "acct", flags));
                 }});
  out.push_back({"a chunk of Gmail tabs",
                 {"messages"},
                 [](Store& s, Conn&) {
                   ASSERT_TRUE(upsert_messages(
                       s, std::vector{listed("imap:acct:INBOX:9:1"), listed("imap:acct:INBOX:9:2"),
                                      listed("imap:acct:INBOX:9:3")}));
                 },
                 [](Store& s) {
                   return status_of(set_gmail_categories(
                       s, "acct",
                       GmailCategories{.inbox_prefix = "imap:acct:INBOX:9:",
                                       .inbox_uids = {1, 2},
                                       .tabs = {{"promotions", {2}}}}));
                 }});
  out.push_back({"the chain rebuild",
                 {"messages", "chains"},
                 [](Store& s, Conn&) {
                   ASSERT_TRUE(upsert_messages(s, std::vector{listed("m1", "t1"), listed("m2", "t1"), listed("m3")}));
                 },
                 [](Store& s) { return status_of(reindex_chains(s)); }});
  out.push_back({"forgetting an account",
                 {"messages", "chains", "mail_accounts"},
                 [](Store& s, Conn&) {
                   ASSERT_TRUE(upsert_messages(s, std::vector{listed("m1", "t1"), listed("m2", "t1")}));
                   ASSERT_TRUE(reindex_chains(s));
                 },
                 [](Store& s) { return status_of(forget_account(s, "acct")); },
                 false});
  out.push_back({"an alias added",
                 {"sync_state"},
                 [](Store& s, Conn&) { ASSERT_TRUE(add_owner_alias(s, "first@founder.example")); },
                 [](Store& s) { return status_of(add_owner_alias(s, "second@founder.example")); }});
  out.push_back({"an alias removed",
                 {"sync_state"},
                 [](Store& s, Conn&) {
                   ASSERT_TRUE(add_owner_alias(s, "first@founder.example"));
                   ASSERT_TRUE(add_owner_alias(s, "second@founder.example"));
                 },
                 [](Store& s) { return status_of(remove_owner_alias(s, "first@founder.example")); }});
  out.push_back({"an obligation written",
                 {"obligations", "obligation_decisions"},
                 [](Store&, Conn& db) {
                   testing::insert(db, MessageRow{.id = "m-a",
                                                  .chain_id = "c-a",
                                                  .from_email = "ann@partner.example",
                                                  .received_at = testing::minute(1),
                                                  .direction = "in"});
                 },
                 [](Store& s) {
                   const obligations::Claim claim{.action = "Send the signed Q3 contract",
                                                  .quote = "Could you please send me the signed Q3 contract?",
                                                  .message_id = "m-a",
                                                  .owed_by = "me@founder.example",
                                                  .confidence = 0.9,
                                                  .status = obligations::Verdict::open};
                   const std::vector<TriageMessage> messages = {TriageMessage{.id = "m-a",
                                                                              .from_email = "ann@partner.example",
                                                                              .received_at = testing::minute(1),
                                                                              .direction = "in"}};
                   return status_of(write_obligations(s, StoredChain{.id = "c-a", .account = "acct"},
                                                      std::vector{claim}, {}, messages,
                                                      noise::Owner{"me@founder.example"}));
                 }});
  return out;
}

void PrintTo(const Writer& w, std::ostream* os) { *os << w.name; }

// Where to fail among `count` operations: each of them when they are few;
// else the first and last sixteen (the transaction's start, and the commit
// with what precedes it) and sixteen spread between.
std::vector<std::uint64_t> fault_points(std::uint64_t count) {
  std::vector<std::uint64_t> out;
  constexpr std::uint64_t kEnds = 16, kBetween = 16;
  if (count <= 2 * kEnds + kBetween) {
    for (std::uint64_t n = 1; n <= count; ++n) out.push_back(n);
    return out;
  }
  for (std::uint64_t n = 1; n <= kEnds; ++n) out.push_back(n);
  for (std::uint64_t i = 1; i <= kBetween; ++i) out.push_back(kEnds + i * (count - 2 * kEnds) / (kBetween + 1));
  for (std::uint64_t n = count - kEnds + 1; n <= count; ++n) out.push_back(n);
  return out;
}

// An index holding the writer's seed, made once; each run works on a copy of
// it, so that creating the schema is not part of every run.
struct Template {
  testkit::TempDir dir;
  std::filesystem::path file = dir / "index.sqlite3";

  explicit Template(const Writer& w) {
    {
      auto s = Store::open(file);
      if (!s) throw std::runtime_error(s.error());
      Conn db = testing::raw(file);
      w.seed(*s, db);
    }
    // Everything in the main file, so that a copy of it is the whole index.
    Conn db = testing::raw(file);
    if (auto c = db.exec("PRAGMA wal_checkpoint(TRUNCATE)"); !c) throw std::runtime_error(c.error());
  }
};

struct Index {
  testkit::TempDir dir;
  std::optional<Store> store;
  std::optional<Conn> db;

  explicit Index(const Template& from) {
    std::filesystem::copy_file(from.file, dir / "index.sqlite3");
    auto s = Store::open(dir / "index.sqlite3");
    if (!s) throw std::runtime_error(s.error());
    store.emplace(std::move(*s));
    db.emplace(testing::raw(dir / "index.sqlite3"));
  }
  std::string check(std::string_view sql) {
    auto v = db->scalar<std::string>(sql);
    return v ? v->value_or("") : v.error();
  }
};

class StorageFaultTest : public ::testing::TestWithParam<Writer> {
 protected:
  StorageFaultTest() : clock_(*text::parse_rfc3339("2026-03-01T09:00:00.000Z")), pin_(clock_) {
    FaultyVfs::install();
  }
  rt::FakeClock clock_;
  rt::ScopedClock pin_;
};

TEST_P(StorageFaultTest, AFailingDiskLeavesAllOrNothingAndAStoreThatWorks) {
  const Writer& w = GetParam();

  const Template seeded(w);
  std::string before, after;
  std::uint64_t writes = 0, syncs = 0;
  {
    Index clean(seeded);
    before = dump(*clean.db, w.tables);
    FaultyVfs::count();
    ASSERT_TRUE(w.run(*clean.store)) << "the clean run must succeed";
    writes = FaultyVfs::writes();
    syncs = FaultyVfs::syncs();
    FaultyVfs::disarm();
    after = dump(*clean.db, w.tables);
  }
  ASSERT_NE(before, after) << "the call must change something for the test to mean anything";
  ASSERT_GT(writes, 0u);

  struct Fault {
    FaultAt at;
    std::uint64_t count;
    int code;
  };
  for (const Fault& f : {Fault{FaultAt::write, writes, SQLITE_IOERR_WRITE}, Fault{FaultAt::write, writes, SQLITE_FULL},
                         Fault{FaultAt::sync, syncs, SQLITE_IOERR_FSYNC}}) {
    for (std::uint64_t n : fault_points(f.count)) {
      SCOPED_TRACE(fmt::format("{} {} of {} fails with {}", f.at == FaultAt::write ? "write" : "sync", n, f.count,
                               f.code));
      Index index(seeded);
      FaultyVfs::arm(f.at, n, f.code);
      const Status status = w.run(*index.store);
      const bool hit = FaultyVfs::disarm();
      const std::string now = dump(*index.db, w.tables);
      if (hit && status) {
        EXPECT_EQ(now, after) << "a call that reports success must have kept its effects";
      }
      if (w.all_or_nothing) {
        EXPECT_TRUE(now == before || now == after) << "half a call was kept:\n" << now;
        if (!status) {
          EXPECT_EQ(now, before) << "a call that reports failure must have kept nothing";
        }
      }
      EXPECT_EQ(index.check("PRAGMA integrity_check"), "ok");
      EXPECT_EQ(index.check("INSERT INTO messages_fts(messages_fts, rank) VALUES ('integrity-check', 1)"), "");
      // The same Store goes on: the call again leaves what the clean run left.
      if (now != after) {
        const Status again = w.run(*index.store);
        EXPECT_TRUE(again) << again.error();
      }
      EXPECT_EQ(dump(*index.db, w.tables), after);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Writers, StorageFaultTest, ::testing::ValuesIn(writers()),
                         [](const ::testing::TestParamInfo<Writer>& info) {
                           std::string name;
                           for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

}  // namespace
}  // namespace ovel::store
