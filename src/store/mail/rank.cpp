// The search's ranking function over FTS5's extension interface (see
// rank.h).
#include "store/mail/rank.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ovel::store {
namespace {

// bm25's constants, as FTS5 has them.
constexpr double kK1 = 1.2;
constexpr double kB = 0.75;
// A hit at most this many rows past the cursor is reached by stepping; one
// further off by a fresh seek, which costs about as much as this many steps.
constexpr std::int64_t kMostSteps = 32;

constexpr const char* kDocsize = "SELECT id, sz FROM main.messages_fts_docsize WHERE id >= ?1";
constexpr int kColumns = 5;  // messages_fts: subject, body, snippet, from_name, from_email

// SQLite's varint, as FTS5 writes the column sizes: big-endian groups of
// seven bits, the high bit set on every byte but the last, the ninth byte
// whole. Answers the bytes read, 0 when the blob ends inside the number.
int read_varint(const unsigned char* at, int left, std::uint64_t& value) {
  value = 0;
  for (int i = 0; i < 8; ++i) {
    if (i >= left) return 0;
    value = (value << 7) | (at[i] & 0x7f);
    if ((at[i] & 0x80) == 0) return i + 1;
  }
  if (left < 9) return 0;
  value = (value << 8) | at[8];
  return 9;
}

// One query's scoring state, kept as the query's auxiliary data and freed
// with it.
struct Scoring {
  double avgdl = 0;
  std::vector<double> idf;
  std::vector<double> freq;
  sqlite3_stmt* docsize = nullptr;
  bool on_row = false;
  std::int64_t at = 0;  // the docsize row the cursor is on

  ~Scoring() { sqlite3_finalize(docsize); }

  int step() {
    const int rc = sqlite3_step(docsize);
    on_row = rc == SQLITE_ROW;
    if (on_row) at = sqlite3_column_int64(docsize, 0);
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
  }

  int seek(std::int64_t rowid) {
    sqlite3_reset(docsize);
    sqlite3_bind_int64(docsize, 1, rowid);
    return step();
  }

  // The hit's length in tokens over every column, as xColumnSize(-1) gives it.
  int length_of(std::int64_t rowid, double& length) {
    int rc = SQLITE_OK;
    if (on_row && at <= rowid && rowid - at <= kMostSteps) {
      while (rc == SQLITE_OK && on_row && at < rowid) rc = step();
    } else {
      rc = seek(rowid);
    }
    if (rc != SQLITE_OK) return rc;
    if (!on_row || at != rowid) return SQLITE_CORRUPT_VTAB;
    const auto* blob = static_cast<const unsigned char*>(sqlite3_column_blob(docsize, 1));
    const int size = sqlite3_column_bytes(docsize, 1);
    std::int64_t tokens = 0;
    int offset = 0;
    for (int col = 0; col < kColumns; ++col) {
      std::uint64_t n = 0;
      const int used = read_varint(blob + offset, size - offset, n);
      if (used == 0) return SQLITE_CORRUPT_VTAB;
      offset += used;
      tokens += static_cast<std::uint32_t>(n);
    }
    length = static_cast<double>(static_cast<int>(tokens));
    return SQLITE_OK;
  }
};

int count_hit(const Fts5ExtensionApi*, Fts5Context*, void* user) {
  ++*static_cast<std::int64_t*>(user);
  return SQLITE_OK;
}

// The figures bm25 computes once per query: the average length and each
// phrase's idf, from the same counts and with the same floor.
int begin_scoring(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3* db, Scoring& s) {
  if (api->xColumnCount(fts) != kColumns) return SQLITE_MISMATCH;
  const int phrases = api->xPhraseCount(fts);
  s.idf.assign(static_cast<std::size_t>(phrases), 0.0);
  s.freq.assign(static_cast<std::size_t>(phrases), 0.0);
  sqlite3_int64 rows = 0;
  sqlite3_int64 tokens = 0;
  int rc = api->xRowCount(fts, &rows);
  if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &tokens);
  if (rc == SQLITE_OK) s.avgdl = static_cast<double>(tokens) / static_cast<double>(rows);
  for (int i = 0; rc == SQLITE_OK && i < phrases; ++i) {
    std::int64_t hits = 0;
    rc = api->xQueryPhrase(fts, i, &hits, count_hit);
    if (rc == SQLITE_OK) {
      double idf = std::log((rows - hits + 0.5) / (hits + 0.5));
      if (idf <= 0.0) idf = 1e-6;
      s.idf[static_cast<std::size_t>(i)] = idf;
    }
  }
  if (rc == SQLITE_OK) rc = sqlite3_prepare_v3(db, kDocsize, -1, SQLITE_PREPARE_PERSISTENT, &s.docsize, nullptr);
  return rc;
}

void rank(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int, sqlite3_value**) {
  auto* s = static_cast<Scoring*>(api->xGetAuxdata(fts, 0));
  int rc = SQLITE_OK;
  if (s == nullptr) {
    auto fresh = std::make_unique<Scoring>();
    rc = begin_scoring(api, fts, sqlite3_context_db_handle(ctx), *fresh);
    if (rc != SQLITE_OK) return sqlite3_result_error_code(ctx, rc);
    s = fresh.get();
    rc = api->xSetAuxdata(fts, fresh.release(), [](void* p) { delete static_cast<Scoring*>(p); });
    if (rc != SQLITE_OK) return sqlite3_result_error_code(ctx, rc);
  }

  std::fill(s->freq.begin(), s->freq.end(), 0.0);
  int instances = 0;
  rc = api->xInstCount(fts, &instances);
  for (int i = 0; rc == SQLITE_OK && i < instances; ++i) {
    int phrase = 0, column = 0, offset = 0;
    rc = api->xInst(fts, i, &phrase, &column, &offset);
    if (rc == SQLITE_OK) s->freq[static_cast<std::size_t>(phrase)] += 1.0;
  }
  double length = 0;
  if (rc == SQLITE_OK) rc = s->length_of(api->xRowid(fts), length);
  if (rc != SQLITE_OK) return sqlite3_result_error_code(ctx, rc);

  double score = 0.0;
  for (std::size_t i = 0; i < s->idf.size(); ++i) {
    score += s->idf[i] * ((s->freq[i] * (kK1 + 1.0)) / (s->freq[i] + kK1 * (1 - kB + kB * length / s->avgdl)));
  }
  sqlite3_result_double(ctx, -1.0 * score);
}

}  // namespace

Status register_rank(Conn& conn) {
  sqlite3* db = conn.handle();
  fts5_api* fts = nullptr;
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &st, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_pointer(st, 1, static_cast<void*>(&fts), "fts5_api_ptr", nullptr);
    sqlite3_step(st);
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_OK) return fail(conn.error_message());
  if (fts == nullptr || fts->iVersion < 2) return fail("this SQLite has no FTS5");
  rc = fts->xCreateFunction(fts, "ovel_rank", nullptr, rank, nullptr);
  if (rc != SQLITE_OK) return fail(std::string(sqlite3_errstr(rc)));
  return {};
}

}  // namespace ovel::store
