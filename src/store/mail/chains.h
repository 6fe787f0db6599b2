// Conversation chains as the rest of the program reads them, and the two
// writes of the summary pass.
//
// A chain is every message of one account that belongs to one exchange; its
// id is "{account}|{key}" and its rows are made, refreshed and deleted only
// by the rebuild (chain_rebuild.h). Here the chain is read as `StoredChain`,
// through one shared reader, query_chains(), behind every chain list of the
// store; the summary pass moves the summary watermark with set_summary()
// and set_summary_watermark(), and the work queues (work_queues.h) read
// through the same reader.
//
// The summary watermark: `summary_through_at` is the received_at of the last
// message the stored summary covers, and `summarised_count` the number of the
// chain's messages received at or before it when it was written. A message
// received strictly after the watermark is pending; with no watermark every
// message is. The rebuild clears a summary whose count no longer matches, so
// a summary is only ever extended over new mail, never over a changed past.
//
// Messages stored since the last rebuild have no chain yet and appear in no
// read here. Scoped reads resolve the account scope (mail_account) in their
// own hold of the lock before they take it for the query.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "store/mail/message.h"
#include "store/sqlite.h"
#include "store/store.h"
#include "text/json.h"
#include "text/result.h"

namespace ovel::store {

struct StoredChain {
  std::string id;
  std::string account;
  std::string key;
  std::optional<std::string> title;  // always set by the rebuild
  std::int64_t message_count = 0;
  std::optional<std::string> first_message_at;
  std::optional<std::string> last_message_at;
  std::optional<std::string> summary;
  std::optional<std::string> summary_through_at;
  std::optional<std::string> summary_model;
  std::optional<std::string> summary_updated_at;
  std::optional<std::string> extracted_through_at;
  std::optional<std::string> extracted_at;
  std::optional<std::string> extracted_model;
  // Messages received strictly after the summary watermark (all of them
  // without one), counted when the chain is read; never stored.
  std::int64_t pending_messages = 0;

  friend bool operator==(const StoredChain&, const StoredChain&) = default;
};

// The front end's form: every key present, in the order of the fields, an
// absent value as null ("id", "account", "key", "title", "messageCount",
// "firstMessageAt", "lastMessageAt", "summary", "summaryThroughAt",
// "summaryModel", "summaryUpdatedAt", "extractedThroughAt", "extractedAt",
// "extractedModel", "pendingMessages"). Never read back from JSON.
void to_json(text::Json& j, const StoredChain& c);

// The WHERE, ORDER BY and LIMIT clauses of a chain read, following
// "FROM chains c". Only a string literal (or another constant array) makes
// one: the constructor runs at compile time and reads every character, so
// text assembled at run time cannot reach the statement, and values come in
// only as bound parameters. Parameters are numbered (?1, ?2, ...); a bare
// "?" or a ";" outside quotes does not compile.
class ChainTail {
 public:
  template <std::size_t N>
  consteval ChainTail(const char (&text)[N])  // NOLINT: implicit by design
      : text_(text, N - 1), parameters_(highest_parameter(text, N - 1)) {}

  std::string_view text() const { return text_; }
  // The highest parameter number in the tail: how many values it binds.
  int parameters() const { return parameters_; }

 private:
  static consteval int highest_parameter(const char* text, std::size_t n) {
    if (text[n] != '\0') throw "a chain tail is a string literal";
    int highest = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < n; ++i) {
      const char c = text[i];
      if (c == '\0') throw "a chain tail holds no NUL";
      if (c == '\'') {
        quoted = !quoted;
      } else if (!quoted && c == ';') {
        throw "a chain tail is part of one statement";
      } else if (!quoted && c == '?') {
        int number = 0;
        std::size_t j = i + 1;
        for (; j < n && text[j] >= '0' && text[j] <= '9'; ++j) number = number * 10 + (text[j] - '0');
        if (j == i + 1 || number == 0) throw "chain tail parameters are numbered from ?1";
        highest = number > highest ? number : highest;
        i = j - 1;
      }
    }
    return highest;
  }

  std::string_view text_;
  int parameters_ = 0;
};

// One value bound to a tail's parameter: NULL, an integer or a text.
// Unsigned values past INT64_MAX (an unbounded limit) bind as INT64_MAX.
class ChainParam {
 public:
  ChainParam(std::nullopt_t) {}  // NOLINT
  template <class T>
    requires std::is_integral_v<T> && (!std::is_same_v<T, bool>)
  ChainParam(T v)  // NOLINT
      : value_(clamp(v)) {}
  ChainParam(std::string_view v) : value_(std::string(v)) {}  // NOLINT
  ChainParam(const char* v) : value_(std::string(v)) {}       // NOLINT
  ChainParam(std::string v) : value_(std::move(v)) {}         // NOLINT
  ChainParam(const std::optional<std::string>& v) {           // NOLINT
    if (v) value_ = *v;
  }

  void bind(Stmt& st, int index) const;

 private:
  template <class T>
  static std::int64_t clamp(T v) {
    if constexpr (std::is_unsigned_v<T>) {
      constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
      return static_cast<std::int64_t>(static_cast<std::uint64_t>(v) > kMax ? kMax : v);
    } else {
      return static_cast<std::int64_t>(v);
    }
  }
  std::variant<std::monostate, std::int64_t, std::string> value_;
};

// The shared reader: the chains of "FROM chains c {tail}" with `params`
// bound to ?1, ?2, ..., as StoredChain in row order. Fails with SQLite's
// text when the statement does not prepare, bind, run or read (a NULL id,
// account or key fails the read), and when the number of values differs
// from the parameters the tail names.
[[nodiscard]] Result<std::vector<StoredChain>> query_chains(Conn& conn, ChainTail tail,
                                                            std::span<const ChainParam> params);
[[nodiscard]] Result<std::vector<StoredChain>> query_chains(Conn& conn, ChainTail tail,
                                                            std::initializer_list<ChainParam> params);
// The same under the Store's lock.
[[nodiscard]] Result<std::vector<StoredChain>> query_chains(Store& store, ChainTail tail,
                                                            std::initializer_list<ChainParam> params);

// The newest `limit` chains of the account scope, by last_message_at; a chain
// without one comes last.
[[nodiscard]] Result<std::vector<StoredChain>> chains(Store& store, std::uint64_t limit);
// The newest `limit` chains of the scope that hold mail from `sender`,
// compared with SQLite's LOWER() on both sides (ASCII letters only), with no
// trimming.
[[nodiscard]] Result<std::vector<StoredChain>> chains_with(Store& store, std::string_view sender,
                                                           std::uint64_t limit);
// The chain with this id, whatever the account scope; none when there is none.
[[nodiscard]] Result<std::optional<StoredChain>> chain(Store& store, std::string_view id);

// The chain's messages received strictly after `after` (all of them when it
// is none), oldest first, at most `limit`. No account scope: the chain id
// names one account. Messages with equal received_at come in no set order.
[[nodiscard]] Result<std::vector<StoredMessage>> chain_messages(Store& store, std::string_view chain_id,
                                                                const std::optional<std::string>& after,
                                                                std::uint64_t limit);

// Stores a summary through the instant `through`, with the count of the
// chain's messages received at or before it and the time now. A chain id
// without a row changes nothing and is no failure.
[[nodiscard]] Status set_summary(Store& store, std::string_view chain_id, std::string_view summary,
                                 std::string_view through, std::string_view model);
// Moves the watermark (and its count) without touching the summary text,
// model or time: the summary pass read further but wrote no new summary.
[[nodiscard]] Status set_summary_watermark(Store& store, std::string_view chain_id, std::string_view through);

}  // namespace ovel::store
