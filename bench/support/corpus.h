// Generated mail corpora for the benchmarks: index files holding 100k
// messages and up, made the way the mail passes would leave them.
//
// A corpus is fully determined by its options (the same options always give
// the same rows), so figures from two runs compare. Building 100k messages takes
// a while, so corpus_index() keeps each built file in a cache folder and
// hands out the same file again; a benchmark that opens or changes the file
// works on a WorkCopy, which is removed when it goes.
//
//   auto path = bench::corpus_index(bench::CorpusOptions{});   // 100k messages, 1 account
//   if (!path) state.SkipWithError(path.error().c_str());
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "store/sqlite.h"
#include "store/store.h"
#include "text/result.h"

namespace ovel::bench {

struct CorpusOptions {
  std::size_t messages = 100'000;
  std::size_t accounts = 1;
  // Distinct correspondents, and distinct source threads, over all accounts.
  std::size_t senders = 2'000;
  std::size_t threads = 25'000;
  // Share of messages, in percent, whose plain-text body is stored; the rest
  // carry a snippet only and wait for a body fetch.
  unsigned with_body_percent = 80;
  std::uint64_t seed = 1;

  // A file name that differs whenever any field (or the schema) differs.
  std::string file_name() const;
};

// The owner address of account `a` ("owner0@corpus.example"); mail the corpus
// marks as sent comes from it, and received mail is addressed to it.
std::string owner_address(std::size_t account);
// The account id of account `a` ("acct-0").
std::string account_id(std::size_t account);

// Writes the options' messages (and their full-text entries, through the
// triggers) into an open, migrated index, in one transaction. Received times
// spread over the year before 2026-03-01, newest last.
[[nodiscard]] Status fill_messages(store::Conn& conn, const CorpusOptions& options);

// The cache folder: $OVEL_BENCH_CACHE, else <temp>/ovel-bench-corpus.
std::filesystem::path cache_folder();

// An index file (opened and migrated with the current store) holding the
// options' corpus, built on first use in `folder` and reused afterwards. The
// file is complete or absent: it is built under a temporary name and renamed.
[[nodiscard]] Result<std::filesystem::path> corpus_index(const CorpusOptions& options,
                                                         const std::filesystem::path& folder = cache_folder());

// The default corpus (100k messages, one account), built or found once per
// process. Throws when it cannot be built: a benchmark without its corpus has
// nothing to measure.
const std::filesystem::path& default_corpus();

// The same corpus as a Maildir: one RFC 5322 file per message, in the rows'
// order, under `cur/` with the row's read and starred flags in its name and
// its received time as its mtime. Each file has From, To, Subject, Date and
// Message-ID; thread members carry References and In-Reply-To, bulk mail
// List-Unsubscribe and list mail List-Id too. A seeded share of subjects is
// RFC 2047-encoded, and of bodies HTML-only or ISO-8859-1 (quoted-printable);
// the rest are plain UTF-8 text. Built from corpus_index() of the same
// options, and cached beside it under a name of its own: the folder is
// complete or absent.
[[nodiscard]] Result<std::filesystem::path> corpus_maildir(const CorpusOptions& options,
                                                           const std::filesystem::path& folder = cache_folder());

// A private copy of a corpus file next to it, removed (with its WAL and
// shared-memory files) on destruction.
class WorkCopy {
 public:
  [[nodiscard]] static Result<WorkCopy> of(const std::filesystem::path& corpus);
  WorkCopy(WorkCopy&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  WorkCopy& operator=(WorkCopy&&) = delete;
  ~WorkCopy();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit WorkCopy(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// Makes `copy` a WorkCopy of the corpus and opens `store` on it, for a
// benchmark's fixture built once in a static initialiser; throws
// std::runtime_error with the reason when either step fails. Declare the
// copy before the store, so the index closes before its files are removed.
void open_copy(const std::filesystem::path& corpus, std::optional<WorkCopy>& copy,
               std::optional<store::Store>& store);

}  // namespace ovel::bench
