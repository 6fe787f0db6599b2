// Indexing 100k messages from a Maildir, side by side with two mail indexers
// that read Maildirs for a living: ours through the decoding the IMAP listing
// and the body fetch use, `notmuch new`, and `mu index`, each on its own copy
// of the same generated Maildir (support/corpus.h), in the same run.
//
// Ours runs as a child of this program (the --index form below), so that all
// three are measured alike, from outside: wall time from start to reaping,
// peak resident memory from wait4's rusage, and the size of the database
// each leaves (ours: the index file and its WAL; the others: their database
// folder). A tool that is not installed is "not measured".
//
// What ours does is a mail pass's steps in the pass's order, a page of 500
// files at a time, each file read once: the listing (the header fields
// through raw_fetch_from_attrs, into_parsed_envelope and envelope_to_message,
// the file's mtime standing in for INTERNALDATE, its Maildir flags for FLAGS;
// the rows written with their list marks and classes by
// upsert_listing_classified, as the pass writes a listing without bodies);
// classify_messages until the page is classified (the rows it left); the
// bodies (the whole file through parse_message and detail_of) stored in the
// pass's pages. Then one reindex_chains. The files of the next page are read
// and decoded on a second thread while a page is written, as a source
// decodes what it fetches while the pass writes; --index-serial decodes each
// page only once the one before is written. --index-classes-apart writes the
// rows (upsert_listing), then their marks, then classifies them all with
// classify_messages, as the pass does with a listing that brings bodies;
// the stored index is the same.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ingest/detail.h"
#include "ingest/imap/envelope.h"
#include "ingest/imap/message.h"
#include "ingest/pass.h"
#include "noise/owner.h"
#include "store/mail/accounts.h"
#include "store/mail/chain_rebuild.h"
#include "store/mail/classify.h"
#include "store/mail/detail.h"
#include "store/mail/search.h"
#include "store/mail/upsert.h"
#include "store/store.h"
#include "support/corpus.h"
#include "text/unicode.h"

extern char** environ;

namespace ovel {
namespace {

namespace fs = std::filesystem;
namespace imap = ingest::imap;

constexpr std::size_t kPage = 500;
constexpr std::int64_t kClassifyBatch = 5'000;

// ---- ours: one Maildir into a fresh index ---------------------------------

// The header fields of a message file, as the listing reads them: the raw
// Subject and From values (unfolded) and the lines of the six fields the
// listing fetches, as HEADER.FIELDS would deliver them.
struct Headers {
  std::optional<std::string> subject, from;
  std::string fetched;
};

bool field_is(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':') return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(line[i])) != std::tolower(static_cast<unsigned char>(name[i])))
      return false;
  return true;
}

Headers read_headers(std::string_view bytes) {
  static constexpr std::string_view kFetched[] = {"Message-ID",       "References", "In-Reply-To",
                                                  "List-Unsubscribe", "List-Id",    "Precedence"};
  Headers out;
  std::size_t end = bytes.find("\r\n\r\n");
  std::string_view head = bytes.substr(0, end == std::string_view::npos ? bytes.size() : end + 2);
  // One field at a time: its first line and the folded lines after it.
  std::size_t at = 0;
  while (at < head.size()) {
    std::size_t stop = at;
    do {
      std::size_t nl = head.find('\n', stop);
      stop = nl == std::string_view::npos ? head.size() : nl + 1;
    } while (stop < head.size() && (head[stop] == ' ' || head[stop] == '\t'));
    std::string_view field = head.substr(at, stop - at);
    at = stop;
    auto value = [&] {
      std::string v(field.substr(field.find(':') + 1));
      std::erase(v, '\r');
      std::erase(v, '\n');
      return std::string(text::trim(v));
    };
    if (field_is(field, "Subject"))
      out.subject = value();
    else if (field_is(field, "From"))
      out.from = value();
    for (std::string_view name : kFetched)
      if (field_is(field, name)) out.fetched += field;
  }
  out.fetched += "\r\n";
  return out;
}

// "Name <local@host>" as an envelope's first sender.
imap::Address sender(std::string_view from) {
  imap::Address a;
  std::string_view addr = from;
  if (auto lt = from.rfind('<'); lt != std::string_view::npos) {
    std::string_view name = text::trim(from.substr(0, lt));
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
    if (!name.empty()) a.name = std::string(name);
    addr = from.substr(lt + 1, from.find('>', lt) - lt - 1);
  }
  if (auto at = addr.rfind('@'); at != std::string_view::npos) {
    a.mailbox = std::string(addr.substr(0, at));
    a.host = std::string(addr.substr(at + 1));
  }
  return a;
}

// INTERNALDATE of an mtime: "01-Mar-2026 00:00:00 +0000".
std::string internal_date(std::chrono::sys_seconds t) {
  using namespace std::chrono;
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss hms{t - day};
  return fmt::format("{:02}-{}-{} {:02}:{:02}:{:02} +0000", static_cast<unsigned>(ymd.day()),
                     kMonths[static_cast<unsigned>(ymd.month()) - 1], static_cast<int>(ymd.year()), hms.hours().count(),
                     hms.minutes().count(), hms.seconds().count());
}

// The whole file, in one read of its size.
std::string slurp(const std::string& path) {
  std::string out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  struct stat st {};
  if (::fstat(fd, &st) == 0) out.resize(static_cast<std::size_t>(st.st_size));
  std::size_t have = 0;
  while (have < out.size()) {
    const ssize_t n = ::read(fd, out.data() + have, out.size() - have);
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
  }
  out.resize(have);
  ::close(fd);
  return out;
}

// One listed message: its row and list mark, ready for the store.
struct Listed {
  store::NewMessage row;
  store::ListMark mark;
};

// The file as the listing reads it: the header fields it fetches, the
// file's Maildir flags for FLAGS and its mtime for INTERNALDATE.
std::optional<Listed> list_file(const std::string& file, std::string_view bytes, std::uint32_t uid,
                                const std::string& account, const noise::Owner& owner) {
  const Headers h = read_headers(bytes);
  const std::string_view name = std::string_view(file).substr(file.rfind('/') + 1);
  std::vector<std::string> flags;
  if (auto info = name.rfind(":2,"); info != std::string::npos) {
    if (name.find('S', info) != std::string::npos) flags.emplace_back("\\Seen");
    if (name.find('F', info) != std::string::npos) flags.emplace_back("\\Flagged");
  }
  const auto mtime = std::chrono::sys_seconds{std::chrono::seconds{[&] {
    struct stat st {};
    ::stat(file.c_str(), &st);
    return st.st_mtime;
  }()}};
  imap::Envelope envelope{.subject = h.subject};
  if (h.from) envelope.from = std::vector<imap::Address>{sender(*h.from)};
  const std::vector<imap::FetchItem> items = {
      imap::UidItem{uid},
      imap::FlagsItem{std::move(flags)},
      imap::InternalDateItem{internal_date(mtime)},
      std::move(envelope),
      imap::BodySectionItem{.section = "HEADER.FIELDS (MESSAGE-ID REFERENCES IN-REPLY-TO LIST-UNSUBSCRIBE LIST-ID "
                                       "PRECEDENCE)",
                            .data = h.fetched},
  };
  auto raw = imap::raw_fetch_from_attrs(items);
  if (!raw) return std::nullopt;
  auto parsed = imap::into_parsed_envelope(std::move(*raw));
  if (!parsed) return std::nullopt;
  Listed out{.row = imap::envelope_to_message(account, "INBOX", owner, 1, uid, *parsed), .mark = {}};
  out.mark = {out.row.id, static_cast<std::uint8_t>(parsed->bulk)};
  return out;
}

// The steps of a mail pass, in its order, over the whole Maildir at once:
// the listing in pages (rows, then their list marks), the classification
// until nothing is left, the bodies in the pass's pages (each file read
// again and parsed whole, as the body fetch delivers it), the chains.
enum class Form {
  Pass,          // the listing written with its marks and classes, bodies in pages
  ClassesApart,  // the listing, then its marks, then the classification, each on its own
  OneByOne,      // as ClassesApart, each body in a transaction of its own
  Serial,        // as Pass, each page decoded only once the one before is written
};

int index_maildir(const fs::path& maildir, const fs::path& db, Form form) {
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(db.string() + suffix);
  auto store = store::Store::open(db);
  if (!store) return std::fprintf(stderr, "%s\n", store.error().c_str()), 1;
  const std::string account = bench::account_id(0);
  if (auto s = store::add_mail_account(*store, {.id = account,
                                               .provider = "imap",
                                               .address = bench::owner_address(0),
                                               .auth_ref = "bench",
                                               .created_at = store::now_iso()});
      !s)
    return std::fprintf(stderr, "%s\n", s.error().c_str()), 1;
  const noise::Owner owner{bench::owner_address(0)};
  const auto failed = [](const std::string& why) { return std::fprintf(stderr, "%s\n", why.c_str()), 1; };

  // Paths as plain text: a std::filesystem::path also keeps each of its
  // components, several times the memory of the text across 100k files.
  std::vector<std::string> files;
  for (const char* sub : {"cur", "new"})
    for (const auto& e : fs::directory_iterator(maildir / sub)) files.push_back(e.path().string());
  std::sort(files.begin(), files.end());

  using Clock = std::chrono::steady_clock;
  Clock::duration listing_decode{}, listing{}, body_decode{}, bodies{};
  const auto since = [](Clock::time_point t) { return Clock::now() - t; };

  // One page at a time, as a pass takes a listing: its rows, then their
  // list marks; its classification; its bodies in the pass's pages.
  std::vector<store::NewMessage> rows;
  std::vector<store::ListMark> marks;
  std::vector<store::MessageDetail> details;
  std::uint64_t classified = 0;
  Clock::duration classes{};
  const auto store_bodies = [&](std::span<const store::MessageDetail> page) -> Status {
    if (form == Form::OneByOne) {
      for (const auto& d : page)
        if (auto s = store::set_detail(*store, d); !s) return s;
    } else if (auto s = store::set_details(*store, account, page); !s || !*s) {
      return fail(s ? "the account is gone" : s.error());
    }
    return {};
  };
  const auto flush = [&]() -> Status {
    auto began = Clock::now();
    bool together = form == Form::Pass || form == Form::Serial;
    if (together) {  // as the pass asks before it writes a listing with its classes
      auto waiting = store::unclassified_messages(*store, owner, kClassifyBatch);
      if (!waiting) return fail(waiting.error());
      together = *waiting + rows.size() <= static_cast<std::uint64_t>(kClassifyBatch);
    }
    if (!together) {
      if (auto s = store::upsert_listing(*store, rows); !s) return fail(s.error());
      if (auto s = store::set_list_marks(*store, account, marks); !s) return fail(s.error());
    } else if (auto s = store::upsert_listing_classified(*store, account, rows, marks, owner); !s) {
      return fail(s.error());
    }
    listing += since(began);
    began = Clock::now();
    for (std::int64_t n = kClassifyBatch; n == kClassifyBatch;) {
      auto done = store::classify_messages(*store, owner, kClassifyBatch);
      if (!done) return fail(done.error());
      n = static_cast<std::int64_t>(*done);
      classified += *done;
    }
    classes += since(began);
    began = Clock::now();
    const std::span<const store::MessageDetail> all(details);
    for (std::size_t at = 0; at < all.size(); at += ingest::kBodyPage)
      if (auto s = store_bodies(all.subspan(at, std::min(ingest::kBodyPage, all.size() - at))); !s) return s;
    bodies += since(began);
    rows.clear();
    marks.clear();
    details.clear();
    return {};
  };
  // The files of page N+1 are read and decoded on a thread of their own
  // while page N is written, as a source decodes what it fetches while the
  // pass writes (Form::Serial: one after the other, as before). A page is
  // the next kPage files that list; the store sees the same pages in the
  // same order either way.
  struct Decoded {
    std::vector<store::NewMessage> rows;
    std::vector<store::ListMark> marks;
    std::vector<store::MessageDetail> details;
    Clock::duration listing_decode{}, body_decode{};
    std::size_t next = 0;  // the first file not read
  };
  const auto decode_page = [&](std::size_t from) {
    Decoded out;
    std::size_t at = from;
    for (; at < files.size() && out.rows.size() < kPage; ++at) {
      auto began = Clock::now();
      const std::string bytes = slurp(files[at]);
      auto listed = list_file(files[at], bytes, static_cast<std::uint32_t>(at + 1), account, owner);
      out.listing_decode += since(began);
      if (!listed) continue;
      began = Clock::now();
      if (auto body = imap::parse_message(bytes)) out.details.push_back(ingest::detail_of(listed->row.id, *body));
      out.body_decode += since(began);
      out.rows.push_back(std::move(listed->row));
      out.marks.push_back(std::move(listed->mark));
    }
    out.next = at;
    return out;
  };
  Clock::duration waited{};  // the writer waiting for a page to be decoded
  const auto take = [&](Decoded d) {
    listing_decode += d.listing_decode;
    body_decode += d.body_decode;
    rows = std::move(d.rows);
    marks = std::move(d.marks);
    details = std::move(d.details);
    return d.next;
  };
  const bool ahead = form != Form::Serial;
  std::future<Decoded> decoding = std::async(ahead ? std::launch::async : std::launch::deferred, decode_page, 0);
  for (;;) {
    const auto began = Clock::now();
    const std::size_t next = take(decoding.get());
    waited += since(began);
    if (next < files.size())
      decoding = std::async(ahead ? std::launch::async : std::launch::deferred, decode_page, next);
    if (auto s = flush(); !s) return failed(s.error());
    if (next >= files.size()) break;
  }
  const std::uint32_t uid = static_cast<std::uint32_t>(files.size());

  // OVEL_BENCH_KEEP_UNCHAINED=path keeps the index as the chains find it,
  // for the --chains form.
  if (const char* keep = std::getenv("OVEL_BENCH_KEEP_UNCHAINED"); keep && *keep) {
    if (auto guard = store->lock(); !guard || !guard->conn().exec("PRAGMA wal_checkpoint(TRUNCATE)"))
      return failed("cannot checkpoint the index");
    fs::copy_file(db, keep, fs::copy_options::overwrite_existing);
  }
  const auto chaining = Clock::now();
  auto chains = store::reindex_chains(*store);
  if (!chains) return failed(chains.error());
  const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
  std::printf(
      "indexed %u messages, classified after the listing %llu, %llu chains; seconds: reading and decoding %.1f (reading with the "
      "headers %.1f, the bodies %.1f; the writer waited for it %.1f), storing the listing %.1f, classifying %.1f, "
      "storing the bodies %.1f, chains %.1f\n",
      uid, static_cast<unsigned long long>(classified), static_cast<unsigned long long>(chains->chains),
      seconds(listing_decode + body_decode), seconds(listing_decode), seconds(body_decode), seconds(waited),
      seconds(listing), seconds(classes), seconds(bodies), seconds(since(chaining)));
  return 0;
}

// The chain rebuild alone, as a first sync meets it: over a copy (the
// rebuild writes) of an index kept by OVEL_BENCH_KEEP_UNCHAINED.
int chain_index(const fs::path& db) {
  auto store = store::Store::open(db);
  if (!store) return std::fprintf(stderr, "%s\n", store.error().c_str()), 1;
  const auto began = std::chrono::steady_clock::now();
  auto chains = store::reindex_chains(*store);
  if (!chains) return std::fprintf(stderr, "%s\n", chains.error().c_str()), 1;
  std::printf("%llu chains of %llu messages in %.2f s\n", static_cast<unsigned long long>(chains->chains),
              static_cast<unsigned long long>(chains->messages_read),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
  return 0;
}

// ---- measuring a command from outside -------------------------------------

struct Measured {
  double wall_s = 0;
  double peak_rss_mib = 0;
  int status = 0;
};

std::optional<std::string> find_tool(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    fs::path candidate = fs::path(dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return std::nullopt;
}

// Runs argv with `env` added to this process's environment, output to `log`.
Result<Measured> measure(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const fs::path& log) {
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) {
    std::string_view kv(*e);
    bool replaced = false;
    for (const std::string& mine : env)
      if (kv.substr(0, kv.find('=') + 1) == mine.substr(0, mine.find('=') + 1)) replaced = true;
    if (!replaced) envs.emplace_back(kv);
  }
  envs.insert(envs.end(), env.begin(), env.end());
  std::vector<char*> args, vars;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  for (const auto& v : envs) vars.push_back(const_cast<char*>(v.c_str()));
  args.push_back(nullptr);
  vars.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), vars.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return fail(fmt::format("cannot start {}: {}", argv[0], std::strerror(spawned)));
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) < 0) return fail(fmt::format("wait4: {}", std::strerror(errno)));
  const auto end = std::chrono::steady_clock::now();
  return Measured{std::chrono::duration<double>(end - start).count(), usage.ru_maxrss / 1024.0, status};
}

std::uintmax_t size_of(const fs::path& p) {
  std::error_code ec;
  if (fs::is_regular_file(p, ec)) return fs::file_size(p, ec);
  std::uintmax_t total = 0;
  for (auto it = fs::recursive_directory_iterator(p, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file(ec)) total += it->file_size(ec);
  return total;
}

// The run's folder: the Maildir copies and the databases, removed at exit.
struct Work {
  fs::path dir;
  fs::path maildir;
  Work() {
    auto m = bench::corpus_maildir(bench::CorpusOptions{});
    if (!m) throw std::runtime_error(m.error());
    maildir = *m;
    dir = bench::cache_folder() / fmt::format("maildir-index-run-{}", ::getpid());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~Work() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // A copy of the Maildir whose files are hard links to the corpus's: the
  // indexers only read the messages.
  fs::path copy(std::string_view name) const {
    fs::path to = dir / name;
    fs::copy(maildir, to, fs::copy_options::recursive | fs::copy_options::create_hard_links);
    return to;
  }
};

Work& work() {
  static Work w;
  return w;
}

void report(benchmark::State& state, const Measured& m, std::uintmax_t bytes) {
  state.SetIterationTime(m.wall_s);
  state.counters["wall_s"] = m.wall_s;
  state.counters["peak_rss_MiB"] = m.peak_rss_mib;
  state.counters["index_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
  if (m.status != 0) state.SkipWithError(fmt::format("exit status {}", m.status).c_str());
}

std::string self;  // this program, for the --index form

void ours(benchmark::State& state, const char* form) {
  const Work& w = work();
  const std::string_view name = std::string_view(form).substr(2);
  const fs::path db = w.dir / name / "index.sqlite3";
  const fs::path log = w.dir / fmt::format("{}.log", name);
  fs::create_directories(db.parent_path());
  for (auto _ : state) {
    auto m = measure({self, form, w.maildir.string(), db.string()}, {}, log);
    if (!m) return state.SkipWithError(m.error().c_str());
    report(state, *m, size_of(db) + size_of(db.string() + "-wal"));
  }
  std::cout << form << ": " << slurp(log);
  // OVEL_BENCH_KEEP_INDEX=path keeps the index for the search benchmark.
  if (const char* keep = std::getenv("OVEL_BENCH_KEEP_INDEX"); keep && *keep && std::string_view(form) == "--index")
    fs::copy_file(db, keep, fs::copy_options::overwrite_existing);
}
void BM_OursIndex(benchmark::State& state) { ours(state, "--index"); }
void BM_OursIndexClassesApart(benchmark::State& state) { ours(state, "--index-classes-apart"); }
void BM_OursIndexOneByOne(benchmark::State& state) { ours(state, "--index-one-by-one"); }
void BM_OursIndexSerial(benchmark::State& state) { ours(state, "--index-serial"); }

void BM_NotmuchNew(benchmark::State& state) {
  auto tool = find_tool("notmuch");
  if (!tool) return state.SkipWithError("not measured");
  const Work& w = work();
  const fs::path copy = w.copy("notmuch-maildir");
  const fs::path config = w.dir / "notmuch-config";
  std::ofstream(config) << fmt::format(
      "[database]\npath={}\n[user]\nname=Owner\nprimary_email={}\n[new]\ntags=unread;inbox;\nignore=\n"
      "[search]\nexclude_tags=deleted;spam;\n[maildir]\nsynchronize_flags=true\n",
      copy.string(), bench::owner_address(0));
  for (auto _ : state) {
    auto m =
        measure({*tool, "new"}, {"NOTMUCH_CONFIG=" + config.string(), "HOME=" + w.dir.string()}, w.dir / "notmuch.log");
    if (!m) return state.SkipWithError(m.error().c_str());
    report(state, *m, size_of(copy / ".notmuch"));
  }
}

void BM_MuIndex(benchmark::State& state) {
  auto tool = find_tool("mu");
  if (!tool) return state.SkipWithError("not measured");
  const Work& w = work();
  const fs::path copy = w.copy("mu-maildir");
  const fs::path home = w.dir / "mu-home";
  const std::vector<std::string> env = {"HOME=" + w.dir.string(), "XDG_CACHE_HOME=" + (w.dir / "cache").string()};
  auto init = measure({*tool, "init", "--muhome=" + home.string(), "--maildir=" + copy.string(),
                       "--my-address=" + bench::owner_address(0)},
                      env, w.dir / "mu.log");
  if (!init || init->status != 0) return state.SkipWithError("mu init failed");
  for (auto _ : state) {
    auto m = measure({*tool, "index", "--muhome=" + home.string()}, env, w.dir / "mu.log");
    if (!m) return state.SkipWithError(m.error().c_str());
    report(state, *m, size_of(home));
  }
}

// ---- searching what each indexed --------------------------------------------

// The words searched, from common to rare in the generated corpus; each
// indexer is asked for its top 50. Ours ranks every match by bm25; mu and
// notmuch answer their 50 newest.
struct Query {
  const char* name;
  const char* ours;     // free text, searched as one phrase
  const char* theirs;   // the same in mu's and notmuch's query language
};
constexpr Query kQueries[] = {
    {"common_word", "budget", "budget"},                    // 68k of the 100k
    {"phrase", "please confirm", "\"please confirm\""},    // 2.4k
    {"rare_word", "farid", "farid"},                        // 8.9k, a sender's name
};
constexpr std::int64_t kTop = 50;

int search_index(const fs::path& db, std::string_view query) {
  auto store = store::Store::open(db);
  if (!store) return std::fprintf(stderr, "%s\n", store.error().c_str()), 1;
  auto hits = store::search(*store, query, kTop);
  if (!hits) return std::fprintf(stderr, "%s\n", hits.error().c_str()), 1;
  std::printf("%zu hits\n", hits->size());
  return 0;
}

// A file kept between runs in the corpus folder, named after the Maildir it
// was made from: delete it to have it made again.
fs::path kept_beside_corpus(std::string_view what) {
  return bench::cache_folder() / fmt::format("{}-of-{}", what, work().maildir.filename().string());
}

// The index the searches ask: OVEL_BENCH_SEARCH_INDEX=path when set (an
// index kept by OVEL_BENCH_KEEP_INDEX, say), else this run's when
// BM_OursIndex made one, else one kept in the corpus folder. A kept index
// that is missing is made first (about a minute), by this program's --index.
fs::path ours_index() {
  static const fs::path chosen = [] {
    const fs::path own = work().dir / "index" / "index.sqlite3";
    const char* env = std::getenv("OVEL_BENCH_SEARCH_INDEX");
    if ((!env || !*env) && fs::exists(own)) return own;
    const fs::path kept = env && *env ? fs::path(env) : kept_beside_corpus("search-index.sqlite3");
    if (fs::exists(kept)) return kept;
    const fs::path building = kept.string() + ".building";
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(building.string() + suffix);
    auto m = measure({self, "--index", work().maildir.string(), building.string()}, {}, work().dir / "kept-index.log");
    if (m && m->status == 0) fs::rename(building, kept);
    return kept;
  }();
  return chosen;
}

// mu's database for the searches: this run's when BM_MuIndex made one, else
// one kept at OVEL_BENCH_MU_HOME=folder or in the corpus folder, made first
// when missing (mu init and mu index over hard links to the corpus, kept
// beside it, as BM_MuIndex does).
std::optional<fs::path> mu_home(const std::string& tool) {
  const fs::path own = work().dir / "mu-home";
  const char* env = std::getenv("OVEL_BENCH_MU_HOME");
  if ((!env || !*env) && fs::exists(own)) return own;
  const fs::path kept = env && *env ? fs::path(env) : kept_beside_corpus("search-mu");
  const fs::path home = kept / "home", done = kept / "indexed";
  if (fs::exists(done)) return home;
  fs::remove_all(kept);
  fs::create_directories(kept);
  fs::copy(work().maildir, kept / "maildir", fs::copy_options::recursive | fs::copy_options::create_hard_links);
  const std::vector<std::string> env_vars = {"HOME=" + kept.string(), "XDG_CACHE_HOME=" + (kept / "cache").string()};
  auto init = measure({tool, "init", "--muhome=" + home.string(), "--maildir=" + (kept / "maildir").string(),
                       "--my-address=" + bench::owner_address(0)},
                      env_vars, kept / "mu.log");
  if (!init || init->status != 0) return std::nullopt;
  auto index = measure({tool, "index", "--muhome=" + home.string()}, env_vars, kept / "mu.log");
  if (!index || index->status != 0) return std::nullopt;
  std::ofstream(done) << "mu index done\n";
  return home;
}

void BM_OursSearch(benchmark::State& state, const Query& q) {
  if (!fs::exists(ours_index())) return state.SkipWithError("not indexed");
  auto store = store::Store::open(ours_index());
  if (!store) return state.SkipWithError(store.error().c_str());
  std::size_t n = 0;
  for (auto _ : state) {
    auto hits = store::search(*store, q.ours, kTop);
    if (!hits) return state.SkipWithError(hits.error().c_str());
    n = hits->size();
  }
  state.counters["hits"] = static_cast<double>(n);
}

// For comparison: the single statement ordered by FTS5's own rank that the
// search ran before it ranked with ovel_rank, in the same scope.
void BM_RankStatement(benchmark::State& state, const Query& q) {
  if (!fs::exists(ours_index())) return state.SkipWithError("not indexed");
  auto store = store::Store::open(ours_index());
  if (!store) return state.SkipWithError(store.error().c_str());
  const std::string phrase = *store::fts_phrase(q.ours);
  std::size_t n = 0;
  for (auto _ : state) {
    auto reader = store->read();
    if (!reader) return state.SkipWithError(reader.error().c_str());
    auto st = reader->conn().prepare(
        "SELECT m.id, m.chain_id, m.subject, m.from_email, m.from_name, m.received_at,"
        " snippet(messages_fts, -1, '[', ']', ' \u2026 ', 24)"
        " FROM messages_fts CROSS JOIN messages m ON m.rowid = messages_fts.rowid"
        " WHERE messages_fts MATCH ?1 AND m.account = ?3 ORDER BY messages_fts.rank LIMIT ?2");
    if (!st) return state.SkipWithError(st.error().c_str());
    st->bind_all(phrase, kTop, bench::account_id(0));
    n = 0;
    if (auto s = st->rows([&](const store::Stmt&) { ++n; }); !s) return state.SkipWithError(s.error().c_str());
  }
  state.counters["hits"] = static_cast<double>(n);
}

// The whole command, from outside, as the others are measured.
void time_command(benchmark::State& state, const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  std::string_view log) {
  for (auto _ : state) {
    auto m = measure(argv, env, work().dir / log);
    if (!m) return state.SkipWithError(m.error().c_str());
    if (m->status != 0) return state.SkipWithError(fmt::format("exit status {}", m->status).c_str());
    state.SetIterationTime(m->wall_s);
  }
}

void BM_OursSearchProcess(benchmark::State& state, const Query& q) {
  if (!fs::exists(ours_index())) return state.SkipWithError("not indexed");
  time_command(state, {self, "--search", ours_index().string(), q.ours}, {}, "ours-search.log");
}

void BM_MuFind(benchmark::State& state, const Query& q) {
  auto tool = find_tool("mu");
  const auto home = tool ? mu_home(*tool) : std::nullopt;
  if (!home) return state.SkipWithError("not measured");
  time_command(state, {*tool, "find", "--muhome=" + home->string(), fmt::format("--maxnum={}", kTop), q.theirs},
               {"HOME=" + work().dir.string()}, "mu-find.log");
}

void BM_NotmuchSearch(benchmark::State& state, const Query& q) {
  auto tool = find_tool("notmuch");
  const fs::path config = work().dir / "notmuch-config";
  if (!tool || !fs::exists(config)) return state.SkipWithError("not measured");
  time_command(state, {*tool, "search", fmt::format("--limit={}", kTop), q.theirs},
               {"NOTMUCH_CONFIG=" + config.string(), "HOME=" + work().dir.string()}, "notmuch-search.log");
}

BENCHMARK(BM_OursIndex)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_OursIndexClassesApart)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_OursIndexOneByOne)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_OursIndexSerial)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_NotmuchNew)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_MuIndex)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void register_searches() {
  for (const Query& q : kQueries) {
    benchmark::RegisterBenchmark(fmt::format("BM_OursSearch/{}", q.name).c_str(), BM_OursSearch, q)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(fmt::format("BM_RankStatement/{}", q.name).c_str(), BM_RankStatement, q)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(fmt::format("BM_OursSearchProcess/{}", q.name).c_str(), BM_OursSearchProcess, q)
        ->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(fmt::format("BM_MuFind/{}", q.name).c_str(), BM_MuFind, q)
        ->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(fmt::format("BM_NotmuchSearch/{}", q.name).c_str(), BM_NotmuchSearch, q)
        ->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
  }
}

}  // namespace
}  // namespace ovel

int main(int argc, char** argv) {
  using ovel::Form;
  if (argc == 4 && std::string_view(argv[1]) == "--index") return ovel::index_maildir(argv[2], argv[3], Form::Pass);
  if (argc == 4 && std::string_view(argv[1]) == "--index-classes-apart")
    return ovel::index_maildir(argv[2], argv[3], Form::ClassesApart);
  if (argc == 4 && std::string_view(argv[1]) == "--index-one-by-one")
    return ovel::index_maildir(argv[2], argv[3], Form::OneByOne);
  if (argc == 4 && std::string_view(argv[1]) == "--index-serial")
    return ovel::index_maildir(argv[2], argv[3], Form::Serial);
  if (argc == 3 && std::string_view(argv[1]) == "--chains") return ovel::chain_index(argv[2]);
  if (argc == 4 && std::string_view(argv[1]) == "--search") return ovel::search_index(argv[2], argv[3]);
  ovel::self = std::filesystem::read_symlink("/proc/self/exe").string();
  ovel::register_searches();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
