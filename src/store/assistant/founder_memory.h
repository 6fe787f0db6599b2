// The founder memory as the index keeps it: one entry per subject, addressed
// by its normalised path ("people/board-chair"), with an append-only log of
// rulings from which its standing is folded on every read.
//
// No writer can overturn a founder's ruling by writing a field: the entry's
// standing is never a column, and a person's newest ruling wins over any
// number of later ones by the assistant (memory::Standing::of). The reads
// return only entries whose standing is `stated`; an entry with no readable
// ruling is not there at all. Forgetting is a soft delete every read honours;
// a person restating the fact is the one way back, with the old id and the
// whole log.
//
// Rulings whose state or source is not one of the stored words are skipped,
// not reported, so one damaged row cannot hide the rest of a memory.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "memory/memory.h"
#include "store/sqlite.h"
#include "store/store.h"
#include "text/id.h"
#include "text/json.h"
#include "text/result.h"

namespace ovel::store {

using text::AccountId;

// One stated ruling that carries a detail: the on-demand second tier.
struct MemoryDetail {
  std::string detail;
  std::optional<std::string> quote;  // the founder's own sentence, when a person ruled
  memory::Source origin = memory::Source::person;
  std::string at;

  friend bool operator==(const MemoryDetail&, const MemoryDetail&) = default;
};

// One live entry as the reads return it.
struct MemoryEntry {
  std::string id;
  std::string ns;  // the namespace's word, as stored
  std::string path;
  std::string summary;  // the one line every local turn carries
  memory::State state = memory::State::stated;  // always stated here
  bool settled_by_person = false;
  std::string updated_at;
  std::vector<MemoryDetail> details;  // empty where the read does not load them

  friend bool operator==(const MemoryEntry&, const MemoryEntry&) = default;
};

// {"detail","quote","origin","at"} and {"id","namespace","path","summary",
// "state","settledByPerson","updatedAt","details"}, in that order.
void to_json(text::Json& j, const MemoryDetail& d);
void to_json(text::Json& j, const MemoryEntry& e);

// Records what the founder said about a subject, and answers the entry's id.
// The path is normalised for the namespace first; its refusal comes back as
// it is and nothing is written. The entry at that path is made, or keeps its
// id, namespace and creation time, takes the new summary and comes back if it
// was forgotten; then a ruling `stated` by `person` with the detail and quote
// is appended. All of it in one transaction: a failure leaves the summary,
// the forgotten mark and the log as they were.
[[nodiscard]] Result<std::string> remember_fact(Store& store, const AccountId& account, memory::Namespace ns,
                                                std::string_view path, std::string_view summary,
                                                std::optional<std::string_view> detail,
                                                std::optional<std::string_view> quote);

// Marks the account's entry forgotten (its rulings stay) and answers how many
// entries changed: 0 for an entry already forgotten or not there. Logs no
// ruling.
[[nodiscard]] Result<std::uint64_t> forget_memory(Store& store, const AccountId& account,
                                                  std::string_view entry_id);

// The live entry at exactly that path (callers normalise a path a person or
// a model typed), with its stated rulings' details in log order; none when
// it is absent, forgotten, or its standing is not `stated`.
[[nodiscard]] Result<std::optional<MemoryEntry>> memory_entry(Store& store, const AccountId& account,
                                                              std::string_view path);

// The account's live stated entries, in the namespace whose word is `ns`
// when one is given, the most recently updated first, without details. Reads
// each entry's log once; a failure reading any fails the whole list.
[[nodiscard]] Result<std::vector<MemoryEntry>> memory_where(Store& store, const AccountId& account,
                                                            std::optional<std::string_view> ns,
                                                            std::stop_token stop = {});

// The entry's readable rulings in log order (`at`, then insertion), through
// a connection the caller holds.
[[nodiscard]] Result<std::vector<memory::Decision>> read_memory_decisions(Conn& conn, std::string_view entry_id);

}  // namespace ovel::store
