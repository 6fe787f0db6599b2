// The WhatsApp import, from a client database each test writes itself, in a
// private home, into a fresh index.
#include "ingest/whatsapp/whatsapp.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <latch>
#include <limits>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "store/mail/accounts.h"
#include "store/mail/whatsapp.h"
#include "store/store.h"
#include "support/temp_home.h"
#include "text/json.h"
#include "whatsapp_fixture.h"

namespace ovel::ingest::whatsapp {
namespace {

namespace fs = std::filesystem;
using testing::WaDatabase;
using Msg = WaDatabase::Message;

constexpr const char* kAna = "31611111111@s.whatsapp.net";
constexpr const char* kGroup = "120363000000000001@g.us";

std::string json(const WhatsAppPass& p) { return text::dump_json(text::Json(p)); }

// Public throughout, so that the rows of a table of cases can reach it.
class WhatsAppImportTest : public testkit::TempHomeTest {
 public:
  WhatsAppImportTest() {
    auto s = store::Store::open(home_.data_home() / "app.ovel.desktop" / "index.sqlite3");
    if (!s) throw std::runtime_error(s.error());
    store_.emplace(std::move(*s));
  }

  store::Store& store() { return *store_; }
  fs::path container() const { return home_.home() / kHomeContainer; }
  fs::path scratch() const { return home_.data_home() / "app.ovel.desktop"; }
  fs::path snapshot() const { return scratch() / kSnapshotFolder; }

  WaDatabase& wa() {
    if (!wa_) wa_.emplace(container());
    return *wa_;
  }
  void enable(bool on = true) { ASSERT_TRUE(store::set_integration(store(), kIntegration, on)); }
  Result<WhatsAppPass> run(std::stop_token stop = {}) { return run_from(store(), container(), scratch(), stop); }
  Result<WhatsAppPass> run_from_folder(const fs::path& folder) { return run_from(store(), folder, scratch()); }

  // The stored messages, oldest first: the given columns joined with '|',
  // NULL written as "-".
  std::vector<std::string> stored(std::string_view columns) {
    auto r = store().read();
    if (!r) throw std::runtime_error(r.error());
    auto st = r->conn().prepare(fmt::format("SELECT {} FROM wa_messages ORDER BY sent_at, id", columns));
    if (!st) throw std::runtime_error(st.error());
    std::vector<std::string> out;
    auto s = st->rows([&](const store::Stmt& row) {
      std::string line;
      for (int c = 0; c < row.column_count(); ++c) line += (c ? "|" : "") + row.text(c).value_or("-");
      out.push_back(std::move(line));
    });
    if (!s) throw std::runtime_error(s.error());
    return out;
  }
  std::size_t count() { return stored("id").size(); }

  std::optional<store::Store> store_;
  std::optional<WaDatabase> wa_;
};

// ---- the switch -----------------------------------------------------------

TEST_F(WhatsAppImportTest, ASwitchedOffIntegrationReadsNothingAndAMissingDatabaseIsNotAvailable) {
  wa().message({.stanza_id = "A1", .chat = wa().chat(kAna)});

  auto never_set = run();
  ASSERT_TRUE(never_set) << never_set.error();
  EXPECT_EQ(json(*never_set), R"({"permitted":false,"available":true,"scanned":0,"ingested":0})");
  enable(false);
  auto off = run();
  ASSERT_TRUE(off) << off.error();
  EXPECT_EQ(json(*off), R"({"permitted":false,"available":true,"scanned":0,"ingested":0})");
  EXPECT_FALSE(fs::exists(snapshot()));
  EXPECT_EQ(count(), 0u);

  enable();
  auto missing = run_from_folder(home_.root() / "no-container");
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_EQ(json(*missing), R"({"permitted":true,"available":false,"scanned":0,"ingested":0})");
  EXPECT_FALSE(fs::exists(snapshot()));
}

// ---- the row rules --------------------------------------------------------

TEST_F(WhatsAppImportTest, AFirstImportStoresExactlyTheRowsTheRulesKeep) {
  enable();
  const auto ana = wa().chat(kAna);
  const auto lid = wa().chat("99887766554433@lid");
  const auto group = wa().chat(kGroup, "Board");
  double at = 700'000'000;
  auto add = [&](std::optional<std::string> id, std::int64_t chat, std::optional<std::int64_t> type = 0) {
    wa().message({.stanza_id = std::move(id), .chat = chat, .date = at++, .type = type});
  };
  add("dm", ana);
  add("lid", lid);
  add("group", group);
  add("type-null", ana, std::nullopt);
  add("type-7", ana, 7);
  for (const char* jid : {"status@broadcast", "31655555555", "31622222222@S.WHATSAPP.NET", "31633@c.us", "a@lid.x"})
    add(std::string("jid ") + jid, wa().chat(jid));
  add("jid NULL", wa().chat(std::nullopt));
  for (std::int64_t type : {6, 10, 59}) add("type " + std::to_string(type), ana, type);
  add(std::nullopt, ana);
  wa().message({.stanza_id = "no-date", .chat = ana, .date = {}});

  auto p = run();
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(json(*p), R"({"permitted":true,"available":true,"scanned":5,"ingested":5})");
  EXPECT_EQ(stored("id, session_jid, session_kind, chain_id, msg_type"),
            (std::vector<std::string>{
                "dm|31611111111@s.whatsapp.net|dm|wa:31611111111@s.whatsapp.net|0",
                "lid|99887766554433@lid|dm|wa:99887766554433@lid|0",
                "group|120363000000000001@g.us|group|wa:120363000000000001@g.us|0",
                "type-null|31611111111@s.whatsapp.net|dm|wa:31611111111@s.whatsapp.net|0",
                "type-7|31611111111@s.whatsapp.net|dm|wa:31611111111@s.whatsapp.net|7",
            }));
  EXPECT_FALSE(fs::exists(snapshot()));
}

TEST_F(WhatsAppImportTest, SendersNamesAndTextFollowTheChatsKind) {
  enable();
  const auto group = wa().chat(kGroup, "Board");
  const auto pia = wa().chat("31600000001@s.whatsapp.net");  // no name of its own
  const auto quinn = wa().chat("31600000002@s.whatsapp.net", "Quinn (chat name)");
  wa().push_name("31600000001@s.whatsapp.net", "Pia (push)");
  wa().push_name("31600000002@s.whatsapp.net", "Quinn (push)");
  wa().push_name(kGroup, "Board (push)");
  const auto bare = wa().member("31600000010@s.whatsapp.net");
  const auto carla = wa().member("31600000011@s.whatsapp.net", "Carla (contact)", "Carla (first)");
  wa().push_name("31600000011@s.whatsapp.net", "Carla (push)");
  const auto dirk = wa().member("31600000012@s.whatsapp.net", "", "Dirk (first)");
  wa().push_name("31600000012@s.whatsapp.net", "Dirk (push)");
  const auto eve = wa().member("31600000013@s.whatsapp.net", std::nullopt, "");
  wa().push_name("31600000013@s.whatsapp.net", "Eve (push)");

  struct Case {
    const char* id;
    std::int64_t chat;
    std::optional<std::int64_t> member;
    std::int64_t from_me;
    std::optional<std::string> text;
    const char* want;  // sender_jid|sender_name|is_from_me|text|session_name
  };
  const std::vector<Case> cases = {
      {"founder in group", group, std::nullopt, 1, "hi", "-|-|1|hi|Board"},
      {"founder in group, as member", group, carla, 1, "hi", "-|-|1|hi|Board"},
      {"member without names", group, bare, 0, "hi", "31600000010@s.whatsapp.net|-|0|hi|Board"},
      {"contact beats first", group, carla, 0, "hi", "31600000011@s.whatsapp.net|Carla (contact)|0|hi|Board"},
      {"first beats push", group, dirk, 0, "hi", "31600000012@s.whatsapp.net|Dirk (first)|0|hi|Board"},
      {"push when names empty", group, eve, 0, "hi", "31600000013@s.whatsapp.net|Eve (push)|0|hi|Board"},
      {"group without member", group, std::nullopt, 0, "hi", "-|-|0|hi|Board"},
      {"chat push name", pia, std::nullopt, 0, "hi", "31600000001@s.whatsapp.net|Pia (push)|0|hi|-"},
      {"chat name wins", quinn, std::nullopt, 0, "hi",
       "31600000002@s.whatsapp.net|Quinn (chat name)|0|hi|Quinn (chat name)"},
      {"founder in person's chat", pia, std::nullopt, 1, "hi", "-|-|1|hi|-"},
      {"empty text", pia, std::nullopt, 0, "", "31600000001@s.whatsapp.net|Pia (push)|0|-|-"},
      {"NULL text", pia, std::nullopt, 0, std::nullopt, "31600000001@s.whatsapp.net|Pia (push)|0|-|-"},
  };
  double at = 700'000'000;
  for (const Case& c : cases)
    wa().message(
        {.stanza_id = c.id, .chat = c.chat, .date = at++, .text = c.text, .from_me = c.from_me, .member = c.member});

  auto p = run();
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->ingested, cases.size());
  const auto rows = stored("id, sender_jid, sender_name, is_from_me, text, session_name");
  ASSERT_EQ(rows.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(rows[i], std::string(cases[i].id) + "|" + cases[i].want) << cases[i].id;
}

TEST_F(WhatsAppImportTest, DatesReadAsIntegersOrRealsAndRoundToTheNearestNanosecond) {
  enable();
  const auto ana = wa().chat(kAna);
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const std::map<std::string, std::pair<double, std::string>> cases = {
      {"zero", {0, "2001-01-01T00:00:00.000Z"}},
      {"whole", {700'000'000, "2023-03-08T20:26:40.000Z"}},
      {"quarter", {700'000'000.25, "2023-03-08T20:26:40.250Z"}},
      {"carries", {1.9999999996, "2001-01-01T00:00:02.000Z"}},
      {"just short", {1.9994, "2001-01-01T00:00:01.999Z"}},
      {"before 2001", {-0.5, "2000-12-31T23:59:59.500Z"}},
      {"unix epoch", {-978'307'200, "1970-01-01T00:00:00.000Z"}},
      {"far past", {-1e10, ""}},
      {"far future", {1e12, ""}},
      {"infinite", {kInf, ""}},
  };
  for (const auto& [id, c] : cases) wa().message({.stanza_id = id, .chat = ana, .date = c.first});
  // The fixture stores whole dates as integers, as the client's TIMESTAMP
  // column does, so both storage classes are read.
  EXPECT_EQ(wa().conn()
                .scalar<std::string>("SELECT group_concat(k) FROM (SELECT DISTINCT typeof(ZMESSAGEDATE) AS k "
                                     "FROM ZWAMESSAGE ORDER BY k)")
                .value(),
            "integer,real");

  auto p = run();
  ASSERT_TRUE(p) << p.error();
  std::map<std::string, std::string> got;
  for (const std::string& row : stored("id, sent_at"))
    got[row.substr(0, row.find('|'))] = row.substr(row.find('|') + 1);
  for (const auto& [id, c] : cases) {
    if (c.second.empty()) {
      EXPECT_FALSE(got.contains(id)) << id;
    } else {
      EXPECT_EQ(got[id], c.second) << id;
    }
  }
  EXPECT_EQ(p->scanned, 7u);
}

// ---- repeats --------------------------------------------------------------

TEST_F(WhatsAppImportTest, ARepeatReadsOnlyWhatIsNewerThanTheNewestStoredMillisecond) {
  enable();
  const auto ana = wa().chat(kAna);
  for (double d : {700'000'000.0, 700'000'000.25, 700'000'000.5})
    wa().message({.stanza_id = std::to_string(d), .chat = ana, .date = d});

  auto first = run();
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(json(*first), R"({"permitted":true,"available":true,"scanned":3,"ingested":3})");
  auto again = run();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(json(*again), R"({"permitted":true,"available":true,"scanned":0,"ingested":0})");

  // A newest date finer than a millisecond stays above its own watermark, so
  // it is read again; the store knows it, so nothing is ingested twice.
  wa().message({.stanza_id = "fine", .chat = ana, .date = 700'000'000.5000004});
  auto fine = run();
  ASSERT_TRUE(fine) << fine.error();
  EXPECT_EQ(fine->scanned, 1u);
  EXPECT_EQ(fine->ingested, 1u);
  auto reread = run();
  ASSERT_TRUE(reread) << reread.error();
  EXPECT_EQ(reread->scanned, 1u);
  EXPECT_EQ(reread->ingested, 0u);

  ASSERT_EQ(store::forget_whatsapp(store()).value(), 4);
  auto after_forget = run();
  ASSERT_TRUE(after_forget) << after_forget.error();
  EXPECT_EQ(json(*after_forget), R"({"permitted":true,"available":true,"scanned":4,"ingested":4})");
  EXPECT_EQ(count(), 4u);
}

// ---- the write-ahead log --------------------------------------------------

TEST_F(WhatsAppImportTest, RowsOnlyInTheWriteAheadLogAreReadAndMissingCompanionsAreNoError) {
  enable();
  const auto ana = wa().chat(kAna);
  wa().message({.stanza_id = "folded", .chat = ana, .date = 700'000'001.0});
  wa().checkpoint();
  wa().message({.stanza_id = "in-wal", .chat = ana, .date = 700'000'002.0});
  ASSERT_TRUE(fs::exists(container() / kWal));
  ASSERT_TRUE(fs::exists(container() / kShm));

  // Copies of the live files, with and without each companion.
  struct Case {
    const char* name;
    std::vector<std::string_view> files;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"main alone", {kDatabase}, {"folded"}},
      {"no shared memory", {kDatabase, kWal}, {"folded", "in-wal"}},
      {"all three", {kDatabase, kWal, kShm}, {"folded", "in-wal"}},
  };
  for (const Case& c : cases) {
    const fs::path folder = home_.root() / c.name;
    fs::create_directories(folder);
    for (std::string_view f : c.files) fs::copy_file(container() / f, folder / f);
    ASSERT_TRUE(store::forget_whatsapp(store()));
    auto p = run_from_folder(folder);
    ASSERT_TRUE(p) << c.name << ": " << p.error();
    EXPECT_EQ(stored("id"), c.want) << c.name;
    EXPECT_FALSE(fs::exists(snapshot())) << c.name;
  }

  // And the live container itself, while its writer holds the log.
  ASSERT_TRUE(store::forget_whatsapp(store()));
  auto live = run();
  ASSERT_TRUE(live) << live.error();
  EXPECT_EQ(stored("id"), (std::vector<std::string>{"folded", "in-wal"}));
}

TEST_F(WhatsAppImportTest, ALogLeftInTheSnapshotFolderByAnEarlierImportIsNotReadIntoTheNewCopy) {
  enable();
  const auto ana = wa().chat(kAna);
  wa().message({.stanza_id = "A1", .chat = ana, .text = "as first written"});
  fs::create_directories(snapshot());
  fs::copy_file(container() / kWal, snapshot() / kWal);  // a valid log of an older state
  wa().checkpoint();
  wa().exec("UPDATE ZWAMESSAGE SET ZTEXT = 'as edited'");
  wa().close();
  ASSERT_FALSE(fs::exists(container() / kWal));

  auto p = run();
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(stored("id, text"), (std::vector<std::string>{"A1|as edited"}));
  EXPECT_FALSE(fs::exists(snapshot()));
}

// ---- failures -------------------------------------------------------------

TEST_F(WhatsAppImportTest, AFailedImportStoresNothingAndLeavesNoCopy) {
  enable();
  struct Case {
    const char* name;
    std::function<void(WhatsAppImportTest&)> arrange;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"not a database",
       [](WhatsAppImportTest& t) { testkit::write_file(t.container() / kDatabase, std::string(4096, 'x')); },
       "file is not a database"},
      {"text date",
       [](WhatsAppImportTest& t) {
         const auto ana = t.wa().chat(kAna);
         t.wa().message({.stanza_id = "good", .chat = ana});
         t.wa().message({.stanza_id = "bad", .chat = ana, .date = std::string("yesterday")});
       },
       "WhatsApp's database has text in ZMESSAGEDATE, where a number was expected"},
      {"blob text",
       [](WhatsAppImportTest& t) {
         const auto ana = t.wa().chat(kAna);
         t.wa().message({.stanza_id = "good", .chat = ana});
         t.wa().exec("UPDATE ZWAMESSAGE SET ZTEXT = x'00ff'");
       },
       "WhatsApp's database has a blob in ZTEXT, where text was expected"},
      {"real sender flag",
       [](WhatsAppImportTest& t) {
         t.wa().message({.stanza_id = "good", .chat = t.wa().chat(kAna)});
         t.wa().exec("UPDATE ZWAMESSAGE SET ZISFROMME = 0.5");
       },
       "WhatsApp's database has a real number in ZISFROMME, where an integer was expected"},
      {"renamed table",
       [](WhatsAppImportTest& t) {
         t.wa().message({.stanza_id = "good", .chat = t.wa().chat(kAna)});
         t.wa().exec("ALTER TABLE ZWAMESSAGE RENAME TO ZWAMESSAGE_V2");
       },
       "no such table: ZWAMESSAGE"},
      {"uncopyable log",
       [](WhatsAppImportTest& t) {
         t.wa().message({.stanza_id = "good", .chat = t.wa().chat(kAna)});
         t.wa().close();
         fs::create_directories(t.container() / kWal);
       },
       std::make_error_code(std::errc::invalid_argument).message()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wa_.reset();
    fs::remove_all(container());
    fs::create_directories(container());
    c.arrange(*this);

    auto p = run();
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error(), c.want);
    EXPECT_EQ(count(), 0u);
    EXPECT_FALSE(fs::exists(snapshot()));
  }
}

TEST_F(WhatsAppImportTest, AStoppedImportReadsAndStoresNothing) {
  enable();
  wa().message({.stanza_id = "A1", .chat = wa().chat(kAna)});
  std::stop_source stop;
  stop.request_stop();
  auto p = run(stop.get_token());
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error(), "stopped");
  EXPECT_EQ(count(), 0u);
  EXPECT_FALSE(fs::exists(snapshot()));
}

// ---- two at once ----------------------------------------------------------

TEST_F(WhatsAppImportTest, TwoImportsStartedTogetherBothSucceedOneAfterTheOther) {
  enable();
  const auto ana = wa().chat(kAna);
  constexpr int kMessages = 3'000;
  wa().exec("BEGIN");
  for (int i = 0; i < kMessages; ++i)
    wa().message({.stanza_id = "M" + std::to_string(i), .chat = ana, .date = 700'000'000.0 + i});
  wa().exec("COMMIT");

  std::latch start(2);
  std::vector<Result<WhatsAppPass>> results(2, fail(""));
  {
    std::vector<std::jthread> imports;
    for (int i = 0; i < 2; ++i)
      imports.emplace_back([&, i] {
        start.arrive_and_wait();
        results[static_cast<std::size_t>(i)] = run();
      });
  }
  ASSERT_TRUE(results[0]) << results[0].error();
  ASSERT_TRUE(results[1]) << results[1].error();
  // The second reads after the first has stored everything.
  std::vector<std::string> passes = {json(*results[0]), json(*results[1])};
  std::ranges::sort(passes);
  EXPECT_EQ(passes, (std::vector<std::string>{
                        R"({"permitted":true,"available":true,"scanned":0,"ingested":0})",
                        R"({"permitted":true,"available":true,"scanned":3000,"ingested":3000})",
                    }));
  EXPECT_EQ(count(), static_cast<std::size_t>(kMessages));
  EXPECT_FALSE(fs::exists(snapshot()));
}

// ---- where the container is -----------------------------------------------

TEST_F(WhatsAppImportTest, TheContainerIsTheNamedFolderElseTheOneUnderHome) {
  const fs::path home_container = home_.home() / "Library/Group Containers/group.net.whatsapp.WhatsApp.shared";
  struct Case {
    const char* name;
    std::optional<std::string> variable;
    bool home;
    std::optional<fs::path> want;
  };
  const std::vector<Case> cases = {
      {"home only", std::nullopt, true, home_container},     {"variable", "/srv/wa copy", true, "/srv/wa copy"},
      {"variable trimmed", " \t/srv/wa\n", true, "/srv/wa"}, {"blank variable", " \t ", true, home_container},
      {"empty variable", "", true, home_container},          {"variable without home", "/srv/wa", false, "/srv/wa"},
      {"neither", std::nullopt, false, std::nullopt},
  };
  const std::string home = home_.home().string();
  for (const Case& c : cases) {
    if (c.variable) {
      home_.set_env(std::string(kContainerVariable), *c.variable);
    } else {
      home_.unset_env(std::string(kContainerVariable));
    }
    if (c.home) {
      home_.set_env("HOME", home);
    } else {
      home_.unset_env("HOME");
    }
    EXPECT_EQ(container_path(), c.want) << c.name;
    if (!c.want) {
      EXPECT_FALSE(is_installed()) << c.name;
    }
  }
}

TEST_F(WhatsAppImportTest, ANamedContainerIsUsedOverTheOneUnderHome) {
  enable();
  wa().message({.stanza_id = "at home", .chat = wa().chat(kAna)});
  const fs::path elsewhere = home_.root() / "copied container";
  WaDatabase other(elsewhere);
  other.message({.stanza_id = "copied", .chat = other.chat(kAna)});

  home_.set_env(std::string(kContainerVariable), elsewhere.string());
  ASSERT_EQ(container_path(), elsewhere);
  EXPECT_TRUE(is_installed());
  auto p = run_from(store(), *container_path(), scratch());
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(stored("id"), (std::vector<std::string>{"copied"}));

  home_.set_env(std::string(kContainerVariable), (home_.root() / "empty").string());
  EXPECT_FALSE(is_installed());
  home_.unset_env(std::string(kContainerVariable));
  EXPECT_TRUE(is_installed());
}

}  // namespace
}  // namespace ovel::ingest::whatsapp
