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
// What ours does per message: the header fields the listing fetches go
// through raw_fetch_from_attrs, into_parsed_envelope and envelope_to_message
// (the file's mtime standing in for INTERNALDATE, its Maildir flags for
// FLAGS), the whole file through parse_message and detail_of; pages of 1000
// are upserted with their list marks and then their details stored, one
// body at a time as the pass stores them. Then classify_messages until
// nothing is left, and one reindex_chains.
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
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ingest/detail.h"
#include "ingest/imap/envelope.h"
#include "ingest/imap/message.h"
#include "noise/owner.h"
#include "store/mail/chain_rebuild.h"
#include "store/mail/classify.h"
#include "store/mail/detail.h"
#include "store/mail/upsert.h"
#include "store/store.h"
#include "support/corpus.h"
#include "text/unicode.h"

extern char** environ;

namespace ovel {
namespace {

namespace fs = std::filesystem;
namespace imap = ingest::imap;

constexpr std::size_t kPage = 1000;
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

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Page {
  std::vector<store::NewMessage> rows;
  std::vector<store::ListMark> marks;
  std::vector<store::MessageDetail> details;
};

int index_maildir(const fs::path& maildir, const fs::path& db) {
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(db.string() + suffix);
  auto store = store::Store::open(db);
  if (!store) return std::fprintf(stderr, "%s\n", store.error().c_str()), 1;
  const std::string account = bench::account_id(0);
  const noise::Owner owner{bench::owner_address(0)};

  std::vector<fs::path> files;
  for (const char* sub : {"cur", "new"})
    for (const auto& e : fs::directory_iterator(maildir / sub)) files.push_back(e.path());
  std::sort(files.begin(), files.end());

  // Where the time goes: reading and decoding, the store's writes of the
  // pages, the classification, the chain rebuild.
  using Clock = std::chrono::steady_clock;
  Clock::duration decoding{}, storing{};
  auto flush = [&](Page& page) -> Status {
    const auto began = Clock::now();
    if (auto s = store::upsert_messages(*store, page.rows); !s) return fail(s.error());
    if (auto s = store::set_list_marks(*store, account, page.marks); !s) return fail(s.error());
    for (const auto& d : page.details)
      if (auto s = store::set_detail(*store, d); !s) return s;
    page = {};
    storing += Clock::now() - began;
    return {};
  };

  Page page;
  std::uint32_t uid = 0;
  for (const fs::path& file : files) {
    const auto began = Clock::now();
    const std::string bytes = slurp(file);
    const Headers h = read_headers(bytes);
    const std::string name = file.filename().string();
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
        imap::UidItem{++uid},
        imap::FlagsItem{std::move(flags)},
        imap::InternalDateItem{internal_date(mtime)},
        std::move(envelope),
        imap::BodySectionItem{.section = "HEADER.FIELDS (MESSAGE-ID REFERENCES IN-REPLY-TO LIST-UNSUBSCRIBE LIST-ID "
                                         "PRECEDENCE)",
                              .data = h.fetched},
    };
    auto raw = imap::raw_fetch_from_attrs(items);
    if (!raw) continue;
    auto parsed = imap::into_parsed_envelope(std::move(*raw));
    if (!parsed) continue;
    store::NewMessage row = imap::envelope_to_message(account, "INBOX", owner, 1, uid, *parsed);
    page.marks.push_back({row.id, static_cast<std::uint8_t>(parsed->bulk)});
    if (auto body = imap::parse_message(bytes)) page.details.push_back(ingest::detail_of(row.id, *body));
    page.rows.push_back(std::move(row));
    decoding += Clock::now() - began;
    if (page.rows.size() == kPage)
      if (auto s = flush(page); !s) return std::fprintf(stderr, "%s\n", s.error().c_str()), 1;
  }
  if (auto s = flush(page); !s) return std::fprintf(stderr, "%s\n", s.error().c_str()), 1;

  std::uint64_t classified = 0;
  const auto classifying = Clock::now();
  while (true) {
    auto n = store::classify_messages(*store, owner, kClassifyBatch);
    if (!n) return std::fprintf(stderr, "%s\n", n.error().c_str()), 1;
    if (*n == 0) break;
    classified += *n;
  }
  const auto chaining = Clock::now();
  auto chains = store::reindex_chains(*store);
  if (!chains) return std::fprintf(stderr, "%s\n", chains.error().c_str()), 1;
  const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
  std::printf(
      "indexed %u messages, classified %llu, %llu chains; seconds: reading and decoding %.1f, storing pages and "
      "details %.1f, classifying %.1f, chains %.1f\n",
      uid, static_cast<unsigned long long>(classified), static_cast<unsigned long long>(chains->chains),
      seconds(decoding), seconds(storing), seconds(chaining - classifying), seconds(Clock::now() - chaining));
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

void BM_OursIndex(benchmark::State& state) {
  const Work& w = work();
  const fs::path db = w.dir / "ours" / "index.sqlite3";
  fs::create_directories(db.parent_path());
  for (auto _ : state) {
    auto m = measure({self, "--index", w.maildir.string(), db.string()}, {}, w.dir / "ours.log");
    if (!m) return state.SkipWithError(m.error().c_str());
    report(state, *m, size_of(db) + size_of(db.string() + "-wal"));
  }
  std::cout << "ours: " << slurp(w.dir / "ours.log");
}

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

BENCHMARK(BM_OursIndex)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_NotmuchNew)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_MuIndex)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace ovel

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--index") return ovel::index_maildir(argv[2], argv[3]);
  ovel::self = std::filesystem::read_symlink("/proc/self/exe").string();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
