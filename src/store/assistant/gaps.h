// The assistant's open questions to the founder ("gaps"), and the scan of the
// mail that proposes whom to ask about.
//
// A gap is asked once. Its identity is (account, subject, question); filing
// the same question again answers the gap already there, open, answered or
// dismissed, so an answered or dismissed question never returns and an open
// one is never doubled. A question without a subject is the exception: the
// unique index holds NULLs distinct, so it can be filed twice (the reads then
// answer the first). Answering and dismissing are terminal and match on the
// id alone.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "noise/owner.h"
#include "store/store.h"
#include "text/id.h"
#include "text/json.h"
#include "text/result.h"

namespace ovel::gaps {

// One sender proposed as the subject of a question: the address exactly as
// stored, the first display name met, and the number of distinct
// conversations that hold the sender's counted messages. Made here so that
// the store need not know the gap pass, which applies its own minimum.
struct Candidate {
  std::string address;
  std::optional<std::string> name;
  std::uint64_t conversations = 0;

  friend bool operator==(const Candidate&, const Candidate&) = default;
};

}  // namespace ovel::gaps

namespace ovel::store {

using text::AccountId;

// One open gap as the front end reads it.
struct Gap {
  std::string id;
  std::optional<std::string> subject;  // an address or a name; none when about no one subject
  std::string question;
  std::optional<std::string> attempts;  // JSON text as stored, handed on unparsed
  std::string created_at;
  std::string updated_at;

  friend bool operator==(const Gap&, const Gap&) = default;
};

// {"id","subject","question","attempts","createdAt","updatedAt"}, in that
// order; `attempts` as a string.
void to_json(text::Json& j, const Gap& g);

// Files the question unless the account has it already, and answers the id
// of the gap with that identity, new or old.
[[nodiscard]] Result<std::string> put_gap(Store& store, const AccountId& account,
                                          std::optional<std::string_view> subject, std::string_view question);

// Whether a gap with that id exists and is open; false for an unknown id.
[[nodiscard]] Result<bool> gap_open(Store& store, std::string_view id);

// The account's open gaps.
[[nodiscard]] Result<std::int64_t> gap_count(Store& store, const AccountId& account);

// The account's open gaps, newest first (of two filed in one millisecond,
// the later).
[[nodiscard]] Result<std::vector<Gap>> open_gaps(Store& store, const AccountId& account);

// Stamps answered_at (dismissed_at) and updated_at with the current instant
// on a gap not answered (dismissed) yet. Neither looks at the other mark, so
// a dismissed gap can still be answered. An unknown id is no error.
[[nodiscard]] Status answer_gap(Store& store, std::string_view id);
[[nodiscard]] Status dismiss_gap(Store& store, std::string_view id);

// Every sender of the account's mail that a person wrote, as candidates: the
// most conversations first, equal counts by address in byte order. Left out:
// mail from one of the owner's addresses (however it is spaced or cased),
// mail whose direction is "outbound", "draft" or "out", and mail the noise
// rules do not class human (worked out afresh; the stored class is not
// read). Senders are told apart by the address exactly as stored, so
// "Ann@x.test" and "ann@x.test" are two. A conversation is the chain, or the
// thread for mail outside any chain. Every sender is listed, however few
// its conversations. Reads one snapshot and classifies as it steps; it
// never waits for the writer.
[[nodiscard]] Result<std::vector<gaps::Candidate>> gap_candidates(Store& store, const AccountId& account,
                                                                  const noise::Owner& owner,
                                                                  std::stop_token stop = {});

}  // namespace ovel::store
