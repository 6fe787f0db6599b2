// The corpus generator of corpus.h. Rows are made from a small vocabulary by
// a seeded splitmix64, so that the options always yields the same bytes.
#include "support/corpus.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include <unistd.h>

#include <fmt/format.h>

#include "store/store.h"
#include "support/rng.h"
#include "text/time.h"

namespace ovel::bench {
namespace {

// Generates an index of made-up mail from a seeded generator, caches it as a file and hands out
// private copies of it. corpus_index returns the cached file if its name exists; otherwise it
// fills a store under a temporary name in one transaction, folds in the WAL, closes it and renames
// it. WorkCopy duplicates the finished file and open_copy opens a store on the duplicate, so what
// a benchmark writes does not reach the cache. The rows depend on the order of the random draws,
// so adding or moving a draw changes the rows after it.
constexpr std::array kWords = {
    "invoice",  "contract", "meeting",  "quarterly", "report",   "launch",  "budget",   "hiring",   "design",
    "review",   "deadline", "customer", "renewal",   "pricing",  "roadmap", "draft",    "proposal", "payment",
    "shipping", "schedule", "board",    "investor",  "feedback", "release", "support",  "security", "audit",
    "travel",   "offsite",  "partner",  "café",      "résumé",   "naïve",   "straße",   "tomorrow", "friday",
    "please",   "send",     "confirm",  "attached",  "numbers",  "update",  "question", "thanks",   "call",
    "agenda",   "notes",    "follow",   "signed",    "legal",    "terms",   "demo",     "account",  "team",
};
// A sender's number picks the name and, separately, the domain. Sender 1234 gets entry 4 of the
// ten names and entry 4 of the six domains; the number is also part of the address, which keeps
// senders who share both apart.
constexpr std::array kFirst = {"Ana", "Ben", "Chloé", "Dmitri", "Eva", "Farid", "Grace", "Hiro", "Ines", "Jonas"};
constexpr std::array kDomains = {"acme.example", "globex.example", "initech.example", "umbrella.example",
                                 "stark.example", "mail.example"};
// Repeated entries act as weights for an even draw: three of the seven are human, so about 43
// percent of the messages are.
constexpr std::array kClasses = {"human", "human", "human", "transactional", "calendar", "notification",
                                 "marketing"};
constexpr std::array kTabs = {"primary", "primary", "primary", "social", "promotions", "updates", "forums"};

// Uses one draw per word and puts single spaces between them; zero words give an empty string.
std::string words(Rng& rng, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += ' ';
    out += kWords[rng.below(kWords.size())];
  }
  return out;
}

// The 23 placeholders are filled by position in fill_messages, so a column added here needs its
// value at the same place in that bind_all call.
constexpr std::string_view kInsert =
    "INSERT INTO messages (id, account, thread_id, chain_id, subject, from_email, from_name, to_emails, "
    "received_at, snippet, body, body_stored_at, server_body_state, detail_fetched_at, is_read, is_starred, "
    "has_attachments, needs_reply, first_seen_at, direction, noise_class, bulk, gmail_category) VALUES "
    "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23)";

}  // namespace

// Holds all six options and the schema version, but nothing about the word lists or the order of
// draws. After a change to those, files already in the cache still match by name and are handed
// out again.
std::string CorpusOptions::file_name() const {
  return fmt::format("corpus-m{}-a{}-s{}-t{}-b{}-r{}-v{}.sqlite3", messages, accounts, senders, threads,
                     with_body_percent, seed, store::kSchemaVersion);
}

std::string owner_address(std::size_t account) { return fmt::format("owner{}@corpus.example", account); }
std::string account_id(std::size_t account) { return fmt::format("acct-{}", account); }

Status fill_messages(store::Conn& conn, const CorpusOptions& options) {
  // These three serve as divisors or as bounds of a draw, so zero is refused. Zero messages is
  // allowed: the loop, and the division by the message count inside it, is then skipped.
  if (options.accounts == 0 || options.senders == 0 || options.threads == 0) return fail("a corpus needs accounts, senders and threads");
  Rng rng(options.seed);
  auto tx = store::Tx::write(conn);
  if (!tx) return fail(tx.error());
  auto st = conn.prepare(kInsert);
  if (!st) return fail(st.error());

  const auto end = *text::parse_rfc3339("2026-03-01T00:00:00Z");
  // Counted in whole hours, so the division in the loop drops the fraction. With 100,000 messages,
  // 8,760 * 11 / 100,000 is 0 and 8,760 * 12 / 100,000 is 1: messages 0 to 11 share the first hour
  // and message 12 starts the next. Times therefore repeat but do not go backwards, and the last
  // message falls one hour before the end.
  const auto span = std::chrono::hours(24 * 365);
  for (std::size_t i = 0; i < options.messages; ++i) {
    // Accounts take turns while threads are drawn at random, so one thread number can turn up
    // under several accounts. The chain id carries the account id to keep those apart.
    const std::size_t account = i % options.accounts;
    const std::size_t thread = rng.below(options.threads);
    const std::size_t sender = rng.below(options.senders);
    const bool outbound = rng.percent(10);
    const bool with_body = rng.percent(options.with_body_percent);
    // Evenly spread and increasing, so rowid order is time order as after a sync.
    const auto at = end - span + (span * static_cast<std::int64_t>(i)) / static_cast<std::int64_t>(options.messages);
    const std::string received = text::iso_millis(at);
    const std::string sender_address =
        outbound ? owner_address(account)
                 : fmt::format("{}{}@{}", kFirst[sender % kFirst.size()], sender, kDomains[sender % kDomains.size()]);
    // Between 40 and 119 words, made even when the body is not going to be stored, because the
    // snippet is cut from it and the number of draws should not hang on with_body.
    const std::string body = words(rng, 40 + rng.below(80));
    const std::string snippet = body.substr(0, std::min<std::size_t>(body.size(), 120));
    const std::string subject = (rng.percent(40) ? "Re: " : "") + words(rng, 3 + rng.below(4));
    const std::string thread_id = fmt::format("t{}", thread);

    // SQLite refuses new bindings on a statement that has been stepped and not reset, so this
    // comes before the bind.
    st->reset();
    // The number at the end of the id is i + 1, counted across all accounts, so ids are unique.
    // The body, its stored time, its state and the fetch time are either all set or all null.
    st->bind_all(fmt::format("imap:{}:INBOX:1:{}", account_id(account), i + 1), account_id(account), thread_id,
                 fmt::format("{}|thread:{}", account_id(account), thread_id), subject, sender_address,
                 outbound ? std::string("Owner") : fmt::format("{} {}", kFirst[sender % kFirst.size()], sender),
                 outbound ? sender_address : owner_address(account), received, snippet,
                 with_body ? std::optional<std::string>(body) : std::nullopt,
                 with_body ? std::optional<std::string>(received) : std::nullopt,
                 with_body ? std::optional<std::string>("available") : std::nullopt,
                 with_body ? std::optional<std::string>(received) : std::nullopt, rng.percent(70),
                 rng.percent(5), rng.percent(15), rng.percent(20), received, outbound ? "out" : "in",
                 kClasses[rng.below(kClasses.size())], static_cast<std::int64_t>(rng.below(3)),
                 kTabs[rng.below(kTabs.size())]);
    if (auto s = st->run(); !s) return s;
  }
  return tx->commit();
}

std::filesystem::path cache_folder() {
  // A variable that is set but empty counts as unset.
  if (const char* env = std::getenv("OVEL_BENCH_CACHE"); env && *env) return env;
  return std::filesystem::temp_directory_path() / "ovel-bench-corpus";
}

Result<std::filesystem::path> corpus_index(const CorpusOptions& options, const std::filesystem::path& folder) {
  const auto path = folder / options.file_name();
  std::error_code ec;
  // An error while looking counts as absent and leads on to the build.
  if (std::filesystem::exists(path, ec)) return path;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(fmt::format("cannot create {}: {}", folder.string(), ec.message()));

  // Lies in the same folder as the final file, so the rename stays within one file system and does
  // not turn into a copy.
  const auto building = folder / (options.file_name() + ".building");
  // Clears what an interrupted build left. An old -wal file beside a new database of the same name
  // could otherwise be taken for its log.
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(building.string() + suffix, ec);
  {
    // The enclosing block ends before the rename, so the guard is released and the store closed
    // while the file still has its temporary name.
    auto store = store::Store::open(building);
    if (!store) return fail(store.error());
    auto guard = store->lock();
    if (!guard) return fail(guard.error());
    if (auto s = fill_messages(guard->conn(), options); !s) return fail(s.error());
    // Fold the WAL into the file so that one file is the whole corpus.
    if (auto s = guard->conn().exec("PRAGMA wal_checkpoint(TRUNCATE)"); !s) return fail(s.error());
  }
  std::filesystem::rename(building, path, ec);
  if (ec) return fail(fmt::format("cannot keep {}: {}", path.string(), ec.message()));
  for (const char* suffix : {"-wal", "-shm"}) std::filesystem::remove(building.string() + suffix, ec);
  return path;
}

Result<WorkCopy> WorkCopy::of(const std::filesystem::path& corpus) {
  static std::atomic<unsigned> counter{0};
  auto to = corpus;
  // Appends to the file name, so the copy sits beside the corpus. The process id separates
  // processes and the counter separates copies within one: process 4321 adds .work-4321-0, then
  // .work-4321-1.
  to += fmt::format(".work-{}-{}", ::getpid(), counter++);
  std::error_code ec;
  // Copies the main file alone, which is enough because corpus_index folded the WAL into it.
  // Overwriting covers a copy left by an earlier process that had the same id.
  std::filesystem::copy_file(corpus, to, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return fail(fmt::format("cannot copy {}: {}", corpus.string(), ec.message()));
  return WorkCopy(std::move(to));
}

WorkCopy::~WorkCopy() {
  // A moved-from copy has an empty path, so the file is removed once, by the object that owns it
  // last. Errors in the removal are ignored.
  if (path_.empty()) return;
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path_.string() + suffix, ec);
}

const std::filesystem::path& default_corpus() {
  static const std::filesystem::path path = [] {
    auto p = corpus_index(CorpusOptions{});
    if (!p) throw std::runtime_error(p.error());
    return *p;
  }();
  return path;
}

// Pass both optionals empty: emplacing a new copy destroys an old one, and with it the file a
// store still held here would have open. If opening fails, the new copy stays with the caller and
// is removed along with it.
void open_copy(const std::filesystem::path& corpus, std::optional<WorkCopy>& copy,
               std::optional<store::Store>& store) {
  auto made = WorkCopy::of(corpus);
  if (!made) throw std::runtime_error(made.error());
  copy.emplace(std::move(*made));
  auto opened = store::Store::open(copy->path());
  if (!opened) throw std::runtime_error(opened.error());
  store.emplace(std::move(*opened));
}

}  // namespace ovel::bench
