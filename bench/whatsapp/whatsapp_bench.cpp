// The WhatsApp import of a generated client database of 200,000 messages
// (about 60 MB), beside copying the same file with `cp` and with the sqlite3
// shell's `.backup`, in the same run on the same machine:
//
//   FirstImport    run_from into a fresh index: copy, read every message,
//                  store them all in one transaction
//   RepeatImport   run_from into an index that has them all: copy, read
//                  nothing newer than the watermark, store nothing
//   ReadOnly       the read step alone over a copy, without the store
//   Cp             `cp` of the database file, a whole process
//   SqliteBackup   `sqlite3 <file> ".backup <copy>"`, a whole process
//
// The database has the client's four tables with the columns the import
// reads, plus indexes on the message date, the message's chat and the push
// name's JID: 400 chats (a quarter of them groups), 2,000 group members with
// push names, texts of 5 to 70 words, 2% of messages of skipped types. It is
// built once into the benchmark cache folder (support/corpus.h) and reused.
// Times are wall-clock (the copies run in child processes); every figure is
// the mean of 3 runs from a warm page cache.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "ingest/whatsapp/client_tables.h"
#include "ingest/whatsapp/read.h"
#include "ingest/whatsapp/whatsapp.h"
#include "rt/process.h"
#include "store/mail/accounts.h"
#include "store/sqlite.h"
#include "store/store.h"
#include "support/corpus.h"
#include "support/temp_home.h"

namespace ovel {
namespace {

namespace fs = std::filesystem;
using ingest::whatsapp::WhatsAppPass;

constexpr std::size_t kMessages = 200'000;
constexpr std::size_t kChats = 400;
constexpr std::size_t kMembers = 2'000;

constexpr std::array<std::string_view, 24> kWords = {
    "the",  "contract", "is",    "ready", "can",  "we",     "meet",  "tomorrow", "call",    "me",   "after",  "lunch",
    "sent", "invoice",  "draft", "looks", "good", "thanks", "board", "deck",     "numbers", "okay", "review", "later"};

// A small fixed generator, so the file is the same on every machine.
struct Rng {
  std::uint64_t s = 0x9e3779b97f4a7c15ULL;
  std::uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
};

std::string words(Rng& rng, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += ' ';
    out += kWords[rng.below(kWords.size())];
  }
  return out;
}

void check(const Status& s) {
  if (!s) throw std::runtime_error(s.error());
}

template <class... A>
void insert(store::Conn& db, std::string_view sql, const A&... args) {
  if (auto n = db.run(sql, args...); !n) throw std::runtime_error(n.error());
}

void fill(store::Conn& db) {
  check(db.exec(ingest::whatsapp::kClientTables));
  check(db.exec(R"sql(
    CREATE INDEX ZWAMESSAGE_ZMESSAGEDATE ON ZWAMESSAGE (ZMESSAGEDATE);
    CREATE INDEX ZWAMESSAGE_ZCHATSESSION ON ZWAMESSAGE (ZCHATSESSION);
    CREATE INDEX ZWAPROFILEPUSHNAME_ZJID ON ZWAPROFILEPUSHNAME (ZJID);
    BEGIN;
  )sql"));
  Rng rng;
  for (std::size_t c = 0; c < kChats; ++c) {
    const bool group = c % 4 == 0;
    const std::string jid = group ? fmt::format("1203630000{:08}@g.us", c) : fmt::format("316{:08}@s.whatsapp.net", c);
    insert(db, "INSERT INTO ZWACHATSESSION (ZCONTACTJID, ZPARTNERNAME) VALUES (?1, ?2)", jid,
           group || c % 3 ? std::optional<std::string>(words(rng, 2)) : std::nullopt);
    if (!group) insert(db, "INSERT INTO ZWAPROFILEPUSHNAME (ZJID, ZPUSHNAME) VALUES (?1, ?2)", jid, words(rng, 1));
  }
  for (std::size_t m = 0; m < kMembers; ++m) {
    const std::string jid = fmt::format("317{:08}@s.whatsapp.net", m);
    insert(db, "INSERT INTO ZWAGROUPMEMBER (ZMEMBERJID, ZCONTACTNAME, ZFIRSTNAME) VALUES (?1, ?2, ?3)", jid,
           m % 2 ? std::optional<std::string>(words(rng, 2)) : std::nullopt, words(rng, 1));
    insert(db, "INSERT INTO ZWAPROFILEPUSHNAME (ZJID, ZPUSHNAME) VALUES (?1, ?2)", jid, words(rng, 1));
  }
  auto st = db.prepare(
      "INSERT INTO ZWAMESSAGE (ZCHATSESSION, ZGROUPMEMBER, ZISFROMME, ZMESSAGETYPE, ZMESSAGEDATE, ZSTANZAID, ZTEXT) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  if (!st) throw std::runtime_error(st.error());
  double date = 700'000'000;
  for (std::size_t i = 0; i < kMessages; ++i) {
    const std::size_t chat = rng.below(kChats);
    const bool group = chat % 4 == 0;
    const bool from_me = rng.below(10) < 4;
    const std::int64_t type = rng.below(50) == 0 ? 10 : (rng.below(10) == 0 ? 1 : 0);
    date += static_cast<double>(rng.below(300)) + (rng.below(4) == 0 ? 0.25 : 0.0);
    st->reset().bind_all(static_cast<std::int64_t>(chat + 1),
                         group && !from_me ? std::optional<std::int64_t>(rng.below(kMembers) + 1) : std::nullopt,
                         from_me, type, date, fmt::format("3EB0{:016X}", rng.next()), words(rng, 5 + rng.below(66)));
    check(st->run());
  }
  check(db.exec("COMMIT; PRAGMA journal_mode = WAL;"));
}

// The generated database, built on first use in the cache folder.
const fs::path& client_database() {
  static const fs::path path = [] {
    const fs::path folder = bench::cache_folder() / "whatsapp-200k-v2";
    const fs::path file = folder / ingest::whatsapp::kDatabase;
    std::error_code ec;
    if (fs::exists(file, ec)) return file;
    const fs::path building = bench::cache_folder() / "whatsapp-200k-v2.building";
    fs::remove_all(building, ec);
    fs::create_directories(building);
    {
      auto db = store::Conn::open((building / ingest::whatsapp::kDatabase).string());
      if (!db) throw std::runtime_error(db.error());
      fill(*db);
    }
    fs::remove_all(folder, ec);
    fs::rename(building, folder);
    return file;
  }();
  return path;
}

// A fresh index with the integration switched on, in a folder that goes.
struct Index {
  testkit::TempDir dir{"ovel-bench-wa"};
  std::optional<store::Store> store;
  Index() {
    auto s = store::Store::open(dir / "index.sqlite3");
    if (!s) throw std::runtime_error(s.error());
    store.emplace(std::move(*s));
    check(store::set_integration(*store, ingest::whatsapp::kIntegration, true));
  }
  Result<WhatsAppPass> import() {
    return ingest::whatsapp::run_from(*store, client_database().parent_path(), dir.path());
  }
};

void BM_FirstImport(benchmark::State& state) {
  client_database();
  std::uint64_t scanned = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto index = std::make_unique<Index>();
    state.ResumeTiming();
    auto p = index->import();
    if (!p) return state.SkipWithError(p.error().c_str());
    scanned = p->scanned;
    state.PauseTiming();
    index.reset();
    state.ResumeTiming();
  }
  state.counters["scanned"] = static_cast<double>(scanned);
}

void BM_RepeatImport(benchmark::State& state) {
  Index index;
  if (auto p = index.import(); !p) return state.SkipWithError(p.error().c_str());
  std::uint64_t scanned = 0;
  for (auto _ : state) {
    auto p = index.import();
    if (!p) return state.SkipWithError(p.error().c_str());
    scanned = p->scanned;
  }
  state.counters["scanned"] = static_cast<double>(scanned);
}

// The read step alone (read_messages over a copy), to tell the read's share
// of a first import from the store's.
void BM_ReadOnly(benchmark::State& state) {
  testkit::TempDir dir{"ovel-bench-wa-read"};
  const fs::path copy = dir / ingest::whatsapp::kDatabase;
  fs::copy_file(client_database(), copy);
  std::size_t kept = 0;
  for (auto _ : state) {
    auto rows = ingest::whatsapp::read_messages(copy, ingest::whatsapp::watermark_date(std::nullopt));
    if (!rows) return state.SkipWithError(rows.error().c_str());
    kept = rows->size();
  }
  state.counters["scanned"] = static_cast<double>(kept);
}

void run_tool(benchmark::State& state, std::vector<std::string> argv, const fs::path& copy) {
  for (auto _ : state) {
    auto r = rt::run(rt::Command{.argv = argv}, {}, std::chrono::seconds(120));
    if (!r || !r->status.success()) return state.SkipWithError(r ? r->err.c_str() : r.error().c_str());
    state.PauseTiming();
    std::error_code ec;
    fs::remove(copy, ec);
    state.ResumeTiming();
  }
}

void BM_Cp(benchmark::State& state) {
  testkit::TempDir dir{"ovel-bench-wa-cp"};
  const fs::path copy = dir / "copy.sqlite";
  run_tool(state, {"cp", client_database().string(), copy.string()}, copy);
}

void BM_SqliteBackup(benchmark::State& state) {
  testkit::TempDir dir{"ovel-bench-wa-backup"};
  const fs::path copy = dir / "copy.sqlite";
  run_tool(state, {"sqlite3", client_database().string(), fmt::format(".backup '{}'", copy.string())}, copy);
}

BENCHMARK(BM_FirstImport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_RepeatImport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ReadOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Cp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SqliteBackup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace ovel

BENCHMARK_MAIN();
