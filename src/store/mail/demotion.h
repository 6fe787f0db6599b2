// The step the demotion sweeps share: one human row judged by the demotion
// rule and, when it names a class, moved there by an update that changes the
// row only while it is still classed human. Used by reclassify_chain and the
// human-mail re-sweep, within their own hold of the lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/mail/correspondents.h"
#include "store/mail/update_batch.h"
#include "store/sqlite.h"
#include "text/result.h"

namespace ovel::store::demotion {

// One message read for review. The sweeps read their rows whole before the
// first update, so that no update runs under an open read of the table.
struct Row {
  std::int64_t rowid = 0;
  std::string id;
  std::string from;
  std::optional<std::string> subject;
  std::optional<std::string> text;  // COALESCE(body, snippet)
  std::optional<std::string> intent;
  std::optional<std::string> direction;
  std::optional<std::string> detail_fetched_at;
  std::optional<std::int64_t> bulk;
};

class Demoter {
 public:
  // `owner`: the owner's addresses as noise::Owner keeps them.
  [[nodiscard]] static Result<Demoter> prepare(Conn& conn, std::vector<std::string> owner);

  // Judges the row and demotes it when the rule says so; answers the rows
  // the update changed (0 or 1; 0 for a row an earlier review demoted).
  // Demotions are committed in groups (update_batch.h); after a failure the
  // earlier ones of the group are committed before it is answered.
  [[nodiscard]] Result<std::uint64_t> review(const Row& row);

  // Commits the demotions not yet committed. Call once the last row is
  // reviewed; a Demoter dropped without it rolls them back.
  [[nodiscard]] Status finish() { return batch_.finish(); }

 private:
  Demoter(Conn& conn, Stmt update, std::vector<std::string> owner)
      : update_(std::move(update)), owner_(std::move(owner)), lookup_(conn), batch_(conn), conn_(&conn) {}

  Stmt update_;
  std::vector<std::string> owner_;
  CorrespondentLookup lookup_;
  UpdateBatch batch_;
  Conn* conn_;
};

}  // namespace ovel::store::demotion
