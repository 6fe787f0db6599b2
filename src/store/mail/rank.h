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
// match does.
//
// Only for messages_fts (the docsize table is named after it); on any other
// table it fails rather than rank with another table's lengths.
#pragma once

#include "store/sqlite.h"
#include "text/result.h"

namespace ovel::store {

// Registers ovel_rank on the connection (again is harmless). Every
// connection the store opens has it; a failure is SQLite's text.
[[nodiscard]] Status register_rank(Conn& conn);

}  // namespace ovel::store
