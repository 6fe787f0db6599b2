// The search's ranking function over FTS5's extension interface (see
// rank.h).
#include "store/mail/rank.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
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

// What one connection keeps between its queries: the length of each
// document it has ranked, read from its docsize row, for as long as the
// connection reads the data those rows came from. Another connection's
// commit moves the pager's data version, a change of the connection's own
// moves its change count; either empties the lengths at the next query.
// Inside a write transaction of its own nothing is kept or read: what it
// reads there may yet be rolled back, which moves neither figure.
struct Lengths {
  static constexpr std::int32_t kUnknown = std::numeric_limits<std::int32_t>::min();
  unsigned data_version = 0;
  std::int64_t changes = -1;
  std::vector<std::int32_t> by_rowid;  // kUnknown where not read yet

  // True when the kept lengths may serve this query (emptied when they no
  // longer hold); false inside a write transaction.
  bool usable(sqlite3* db) {
    if (sqlite3_txn_state(db, "main") == SQLITE_TXN_WRITE) return false;
    unsigned version = 0;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK) return false;
    const std::int64_t now = sqlite3_total_changes64(db);
    if (version != data_version || now != changes) {
      by_rowid.clear();
      data_version = version;
      changes = now;
    }
    return true;
  }
};

// One query's scoring state, kept as the query's auxiliary data and freed
// with it.
struct Scoring {
  double avgdl = 0;
  sqlite3_int64 rows = 0;
  bool idf_later = false;  // idf[0] is counted by the caller (BestHits)
  std::vector<double> idf;
  std::vector<double> freq;
  sqlite3* db = nullptr;
  Lengths* kept = nullptr;       // the connection's lengths, when usable
  std::size_t most_kept = 0;     // rowids at or past this are not kept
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
    int rc = SQLITE_OK;
    if (docsize == nullptr) rc = sqlite3_prepare_v3(db, kDocsize, -1, SQLITE_PREPARE_PERSISTENT, &docsize, nullptr);
    if (rc != SQLITE_OK) return rc;
    sqlite3_reset(docsize);
    sqlite3_bind_int64(docsize, 1, rowid);
    return step();
  }

  // The hit's length in tokens over every column, as xColumnSize(-1) gives it.
  int length_of(std::int64_t rowid, double& length) {
    const bool keepable = kept != nullptr && rowid >= 0 && static_cast<std::uint64_t>(rowid) < most_kept;
    const auto slot = static_cast<std::size_t>(rowid);
    if (keepable && slot < kept->by_rowid.size() && kept->by_rowid[slot] != Lengths::kUnknown) {
      length = static_cast<double>(kept->by_rowid[slot]);
      return SQLITE_OK;
    }
    int tokens = 0;
    if (const int rc = read_length(rowid, tokens); rc != SQLITE_OK) return rc;
    if (keepable) {
      if (slot >= kept->by_rowid.size())
        kept->by_rowid.resize(std::min(most_kept, std::max(slot + 1, kept->by_rowid.size() * 2)), Lengths::kUnknown);
      kept->by_rowid[slot] = tokens;
    }
    length = static_cast<double>(tokens);
    return SQLITE_OK;
  }

  // The length from the docsize row: the cursor stepped forward to it, or a
  // fresh seek when it is behind or far ahead.
  int read_length(std::int64_t rowid, int& length) {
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
    length = static_cast<int>(tokens);
    return SQLITE_OK;
  }
};

// bm25's idf of a phrase found in `hits` of `rows` documents, with FTS5's
// floor, and one phrase's share of a document's score: the same arithmetic
// in the same order as FTS5's, so that the doubles come out equal.
double idf_of(sqlite3_int64 rows, std::int64_t hits) {
  double idf = std::log((rows - hits + 0.5) / (hits + 0.5));
  if (idf <= 0.0) idf = 1e-6;
  return idf;
}
double share_without_idf(double freq, double length, double avgdl) {
  return (freq * (kK1 + 1.0)) / (freq + kK1 * (1 - kB + kB * length / avgdl));
}
double share(double idf, double freq, double length, double avgdl) {
  return idf * share_without_idf(freq, length, avgdl);
}

int count_hit(const Fts5ExtensionApi*, Fts5Context*, void* user) {
  ++*static_cast<std::int64_t*>(user);
  return SQLITE_OK;
}

// The figures bm25 computes once per query: the average length and each
// phrase's idf, from the same counts and with the same floor. With
// `count_later`, a one-phrase query's idf is left to its caller, who counts
// the phrase's documents on the query's own walk.
int begin_scoring(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3* db, Lengths* kept, bool count_later,
                  Scoring& s) {
  if (api->xColumnCount(fts) != kColumns) return SQLITE_MISMATCH;
  const int phrases = api->xPhraseCount(fts);
  s.idf.assign(static_cast<std::size_t>(phrases), 0.0);
  s.freq.assign(static_cast<std::size_t>(phrases), 0.0);
  sqlite3_int64 rows = 0;
  sqlite3_int64 tokens = 0;
  int rc = api->xRowCount(fts, &rows);
  if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &tokens);
  if (rc == SQLITE_OK) s.avgdl = static_cast<double>(tokens) / static_cast<double>(rows);
  s.rows = rows;
  s.idf_later = count_later && phrases == 1;
  for (int i = 0; rc == SQLITE_OK && !s.idf_later && i < phrases; ++i) {
    std::int64_t hits = 0;
    rc = api->xQueryPhrase(fts, i, &hits, count_hit);
    if (rc == SQLITE_OK) s.idf[static_cast<std::size_t>(i)] = idf_of(rows, hits);
  }
  s.db = db;
  if (rc == SQLITE_OK && kept != nullptr && kept->usable(db)) {
    s.kept = kept;
    // Lengths are kept by rowid, for rowids up to a few times the rows:
    // the rowids of a mailbox are dense, and a stray high one is read
    // without keeping rather than growing the table to it.
    s.most_kept = static_cast<std::size_t>(std::max<sqlite3_int64>(rows, 1024)) * 4;
  }
  return rc;
}

// The query's scoring state, made at its first hit; null with rc set when
// that fails.
Scoring* scoring_of(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, bool count_later, int& rc) {
  auto* s = static_cast<Scoring*>(api->xGetAuxdata(fts, 0));
  rc = SQLITE_OK;
  if (s != nullptr) return s;
  auto fresh = std::make_unique<Scoring>();
  rc = begin_scoring(api, fts, sqlite3_context_db_handle(ctx), static_cast<Lengths*>(api->xUserData(fts)), count_later,
                     *fresh);
  if (rc != SQLITE_OK) return nullptr;
  s = fresh.get();
  rc = api->xSetAuxdata(fts, fresh.release(), [](void* p) { delete static_cast<Scoring*>(p); });
  return rc == SQLITE_OK ? s : nullptr;
}

// The hit's frequency of each phrase (into s.freq) and its length.
int measure(const Fts5ExtensionApi* api, Fts5Context* fts, Scoring& s, double& length) {
  std::fill(s.freq.begin(), s.freq.end(), 0.0);
  int instances = 0;
  int rc = api->xInstCount(fts, &instances);
  for (int i = 0; rc == SQLITE_OK && i < instances; ++i) {
    int phrase = 0, column = 0, offset = 0;
    rc = api->xInst(fts, i, &phrase, &column, &offset);
    if (rc == SQLITE_OK) s.freq[static_cast<std::size_t>(phrase)] += 1.0;
  }
  if (rc == SQLITE_OK) rc = s.length_of(api->xRowid(fts), length);
  return rc;
}

// The hit's rank: bm25 with equal weights, negated as FTS5's rank is.
int rank_of(const Fts5ExtensionApi* api, Fts5Context* fts, Scoring& s, double& rank) {
  double length = 0;
  if (const int rc = measure(api, fts, s, length); rc != SQLITE_OK) return rc;
  double score = 0.0;
  for (std::size_t i = 0; i < s.idf.size(); ++i) score += share(s.idf[i], s.freq[i], length, s.avgdl);
  rank = -1.0 * score;
  return SQLITE_OK;
}

void rank(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int, sqlite3_value**) {
  int rc = SQLITE_OK;
  Scoring* s = scoring_of(api, fts, ctx, false, rc);
  double value = 0;
  if (s != nullptr) rc = rank_of(api, fts, *s, value);
  if (rc != SQLITE_OK) return sqlite3_result_error_code(ctx, rc);
  sqlite3_result_double(ctx, value);
}

void best(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  auto* keeper = argc >= 1 ? static_cast<BestHits*>(sqlite3_value_pointer(argv[0], BestHits::kPointerType)) : nullptr;
  if (keeper == nullptr || argc > 2) return sqlite3_result_error(ctx, "ovel_best: no keeper bound", -1);
  sqlite3_result_int(ctx, 0);
  const bool keep = argc < 2 || sqlite3_value_int(argv[1]) != 0;
  int rc = SQLITE_OK;
  Scoring* s = scoring_of(api, fts, ctx, keeper->every_match(), rc);
  if (s == nullptr) return sqlite3_result_error_code(ctx, rc);
  if (s->idf_later) {
    keeper->count_match(s->rows, s->avgdl);
    if (!keep) return;
    double length = 0;
    if (rc = measure(api, fts, *s, length); rc != SQLITE_OK) return sqlite3_result_error_code(ctx, rc);
    return keeper->rank_later(api->xRowid(fts), s->freq[0], length);
  }
  if (!keep) return;
  double value = 0;
  if (rc = rank_of(api, fts, *s, value); rc != SQLITE_OK) return sqlite3_result_error_code(ctx, rc);
  keeper->offer({value, api->xRowid(fts)});
}

// One match of the phrase walked by ovel_walk: counted for the idf and noted
// with its frequency and length, as ovel_best does for each row it is shown.
struct Walk {
  Scoring* scoring;
  BestHits* keeper;
};

int walk_hit(const Fts5ExtensionApi* api, Fts5Context* fts, void* user) {
  auto* w = static_cast<Walk*>(user);
  w->keeper->count_match(w->scoring->rows, w->scoring->avgdl);
  double length = 0;
  if (const int rc = measure(api, fts, *w->scoring, length); rc != SQLITE_OK) return rc;
  w->keeper->rank_later(api->xRowid(fts), w->scoring->freq[0], length);
  return SQLITE_OK;
}

void walk(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  auto* keeper = argc == 1 ? static_cast<BestHits*>(sqlite3_value_pointer(argv[0], BestHits::kPointerType)) : nullptr;
  if (keeper == nullptr || !keeper->every_match()) return sqlite3_result_error(ctx, "ovel_walk: no keeper bound", -1);
  if (api->xPhraseCount(fts) != 1) return sqlite3_result_error(ctx, "ovel_walk: one phrase only", -1);
  int rc = SQLITE_OK;
  Scoring* s = scoring_of(api, fts, ctx, /*count_later=*/true, rc);
  if (s == nullptr) return sqlite3_result_error_code(ctx, rc);
  Walk w{s, keeper};
  if (rc = api->xQueryPhrase(fts, 0, &w, walk_hit); rc != SQLITE_OK) return sqlite3_result_error_code(ctx, rc);
  sqlite3_result_int(ctx, 0);
}

}  // namespace

void BestHits::offer(Hit hit) {
  if (limit_ < 0 || std::cmp_less(kept_.size(), limit_)) {
    kept_.push_back(hit);
    std::ranges::push_heap(kept_);
  } else if (!kept_.empty() && hit < kept_.front()) {
    std::ranges::pop_heap(kept_);
    kept_.back() = hit;
    std::ranges::push_heap(kept_);
  }
}

void BestHits::count_match(std::int64_t rows, double avgdl) {
  rows_ = rows;
  avgdl_ = avgdl;
  ++matches_;
}

void BestHits::rank_later(std::int64_t rowid, double freq, double length) {
  keep_later({share_without_idf(freq, length, avgdl_), rowid});
}

// A share well below the least kept one cannot reach the kept ranks once
// both are multiplied by the idf (a positive number, and rounding keeps
// order): only shares within this fraction of the least kept one can tie
// with it in rank, where the lower rowid wins. Far wider than the rounding
// of one multiplication.
constexpr double kTieMargin = 1e-12;

// Keeps the best `limit` shares in later_ and, in close_, every share that
// left or missed it but might still tie in rank with the least kept one.
// Hits come in ascending rowid order, so a later hit never wins a tie.
void BestHits::keep_later(Later l) {
  const auto worse = [](const Later& a, const Later& b) { return a.share > b.share; };
  if (limit_ < 0 || std::cmp_less(later_.size(), limit_)) {
    later_.push_back(l);
    std::ranges::push_heap(later_, worse);
    return;
  }
  if (later_.empty()) return;
  if (l.share > later_.front().share) {
    std::ranges::pop_heap(later_, worse);
    std::swap(later_.back(), l);
    std::ranges::push_heap(later_, worse);
  }
  const double floor = later_.front().share * (1 - kTieMargin);
  if (l.share < floor) return;
  close_.push_back(l);
  if (close_.size() > 64 + 4 * later_.size())
    std::erase_if(close_, [&](const Later& c) { return c.share < floor; });
}

std::vector<BestHits::Hit> BestHits::take() {
  if (matches_ > 0) {
    // As rank_of sums it, for the one phrase.
    const double idf = idf_of(rows_, matches_);
    for (const std::vector<Later>* from : {&later_, &close_}) {
      for (const Later& l : *from) {
        double score = 0.0;
        score += idf * l.share;
        offer({-1.0 * score, l.rowid});
      }
    }
    later_.clear();
    close_.clear();
    matches_ = 0;
  }
  std::ranges::sort_heap(kept_);
  return std::exchange(kept_, {});
}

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
  // One Lengths for the connection, shared by both functions and freed with
  // the connection (through ovel_rank's destructor).
  auto owned = std::make_unique<Lengths>();
  Lengths* kept = owned.get();
  rc = fts->xCreateFunction(fts, "ovel_rank", kept, rank, [](void* p) { delete static_cast<Lengths*>(p); });
  if (rc != SQLITE_OK) return fail(std::string(sqlite3_errstr(rc)));
  owned.release();
  rc = fts->xCreateFunction(fts, "ovel_best", kept, best, nullptr);
  if (rc != SQLITE_OK) return fail(std::string(sqlite3_errstr(rc)));
  rc = fts->xCreateFunction(fts, "ovel_walk", kept, walk, nullptr);
  if (rc != SQLITE_OK) return fail(std::string(sqlite3_errstr(rc)));
  return {};
}

}  // namespace ovel::store
