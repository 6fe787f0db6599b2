// The ranking function of the mail search: `ovel_rank(messages_fts)`, an
// FTS5 auxiliary function that answers, for each hit, exactly the value of
// FTS5's own bm25(messages_fts) with equal column weights (k1 = 1.2,
// b = 0.75, the same idf and average length, the same arithmetic in the same
// order), so that ordering by it gives the same hits in the same order.
//
// What differs is where the length of each hit comes from. bm25() looks it
// up in messages_fts_docsize with a fresh seek for every hit, and for a
// common word that seek is most of the cost of ranking. FTS5 hands hits over
// in rowid order, so ovel_rank keeps one cursor over the docsize table open
// for the whole query and steps it forward to the next hit, seeking again
// only when the hit is far ahead. The cursor reads through the query's own
// connection, inside the same statement, so it sees the same snapshot the
// match does. What it reads, each connection keeps for its next queries
// (search as one types asks again and again), until another connection's
// commit or a change of its own could have moved a length; inside its own
// write transaction it keeps nothing. The row count, total length and each
// phrase's document count are read afresh for every query.
//
// Only for messages_fts (the docsize table is named after it); on any other
// table it fails rather than rank with another table's lengths.
//
// `ovel_best(messages_fts, ?keeper[, keep])` ranks the same way but answers
// nothing worth keeping (0, so as the WHERE term it lets no row through):
// it offers each hit whose `keep` is true (every hit without it) to the
// BestHits bound as ?keeper, which keeps only the best. Sorting every match
// by rank in SQLite costs more than ranking it; this keeps `limit` at most.
//
// `ovel_walk(messages_fts, ?keeper)` ranks a one-phrase query whose every
// match counts (one mailbox, no range) from its first row: it walks the
// phrase's matches itself, inside FTS5 (xQueryPhrase), and offers each to the
// keeper as ovel_best would, so that the statement steps one row instead of
// one a match. The statement asks for that row with LIMIT 1.
#pragma once

#include <cstdint>
#include <vector>

#include "store/sqlite.h"
#include "text/result.h"

namespace ovel::store {

// The best hits of one query: at most `limit` (every hit offered when
// negative, none when 0), best first by rank, equal ranks by rowid, as
// ORDER BY ovel_rank(messages_fts), rowid LIMIT limit orders them.
class BestHits {
 public:
  struct Hit {
    double rank = 0;
    std::int64_t rowid = 0;
    friend auto operator<=>(const Hit&, const Hit&) = default;
  };
  // The pointer type ovel_best asks for: bind a BestHits* with it.
  static constexpr const char* kPointerType = "ovel_best_hits";

  // `every_match` promises that the ranking statement hands every match of
  // its expression to ovel_best (rows it leaves out go with keep false):
  // no join, no other WHERE term. A one-phrase query then counts the
  // phrase's documents for its idf on that walk, instead of walking the
  // phrase once more first, and its kept hits are ranked by take().
  explicit BestHits(std::int64_t limit, bool every_match = false) : limit_(limit), every_match_(every_match) {}
  void offer(Hit hit);
  // Best first. Leaves nothing kept.
  [[nodiscard]] std::vector<Hit> take();

  // ovel_best's side of a query counted on its walk: each match is
  // counted, each kept one noted with its phrase's frequency and its length,
  // in ascending rowid order (the order FTS5 walks a match in).
  bool every_match() const { return every_match_; }
  void count_match(std::int64_t rows, double avgdl);
  void rank_later(std::int64_t rowid, double freq, double length);

 private:
  // A hit whose rank waits for the idf: the rest of its bm25 share, which
  // the idf only multiplies, so the hits that can rank best are known
  // before the idf is.
  struct Later {
    double share;
    std::int64_t rowid;
  };
  void keep_later(Later l);
  std::int64_t limit_;
  bool every_match_;
  std::vector<Hit> kept_;  // a heap with the worst kept hit on top
  std::int64_t rows_ = 0;
  double avgdl_ = 0;
  std::int64_t matches_ = 0;
  std::vector<Later> later_;  // a heap of the best `limit` shares, the least on top
  std::vector<Later> close_;  // shares put out of later_ that may yet tie in rank
};

// Registers ovel_rank, ovel_best and ovel_walk on the connection (again is
// harmless). Every connection the store opens has them; a failure is SQLite's
// text.
[[nodiscard]] Status register_rank(Conn& conn);

}  // namespace ovel::store
