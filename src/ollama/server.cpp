// Finding, probing, waking and starting the local model server.
#include "ollama/server.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "debuglog/send.h"
#include "net/client.h"
#include "ollama/sentences.h"
#include "ollama/shared.h"
#include "ollama/source.h"
#include "platform/data_dir.h"
#include "rt/clock.h"
#include "rt/fd.h"
#include "rt/process.h"
#include "rt/sleep.h"
#include "rt/stop_fd.h"
#include "text/codec.h"
#include "text/time.h"
#include "text/unicode.h"

namespace ovel::ollama {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Starts closer together than this are refused, so that several callers at
// once start one server.
constexpr std::chrono::seconds kStartThrottle{60};

std::mutex& timing_mu() {
  static std::mutex mu;
  return mu;
}
Timing& timing_cell() {
  static Timing t;
  return t;
}

template <class... Args>
void log_line(fmt::format_string<Args...> line, Args&&... args) {
  fmt::print(stderr, line, std::forward<Args>(args)...);
  std::fflush(stderr);
}

// Whether a TCP connection to host:port is made within `limit`. The name is
// looked up first (a numeric host needs no lookup); each address is tried
// with what is left of the limit.
bool tcp_connects(const std::string& host, std::uint16_t port, std::chrono::milliseconds limit,
                  std::stop_token stop) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(found, &::freeaddrinfo);
  const rt::StopFd stop_fd(stop);
  for (const addrinfo* a = found; a; a = a->ai_next) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= 0s || stop.stop_requested()) return false;
    rt::UniqueFd fd(::socket(a->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) continue;
    if (::connect(fd.get(), a->ai_addr, a->ai_addrlen) == 0) return true;
    if (errno != EINPROGRESS) continue;
    if (rt::wait_fd(fd.get(), POLLOUT, stop_fd, left) != rt::FdWait::ready) continue;
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) return true;
  }
  return false;
}

// The base address's host and port: the explicit port, else the scheme's.
bool server_up(std::string_view base, std::stop_token stop) {
  auto url = text::parse_url(base);
  if (!url || url->host.empty()) return false;
  std::optional<std::uint16_t> port = url->port;
  if (!port && url->scheme == "http") port = 80;
  if (!port && url->scheme == "https") port = 443;
  if (!port) return false;
  const bool up = tcp_connects(url->host, *port, timing().wake, stop);
  if (!stop.stop_requested()) noticed(base, up);
  return up;
}

}  // namespace

std::string Launch::debug() const { return fmt::format("Cli(\"{}\")", path.string()); }

Timing timing() {
  std::lock_guard lock(timing_mu());
  return timing_cell();
}

ScopedTiming::ScopedTiming(Timing t) {
  std::lock_guard lock(timing_mu());
  previous_ = timing_cell();
  timing_cell() = t;
}

ScopedTiming::~ScopedTiming() {
  std::lock_guard lock(timing_mu());
  timing_cell() = previous_;
}

bool is_loopback(std::string_view address) {
  auto url = text::parse_url(address);
  if (!url || url->host.empty()) return false;
  // The parsed host is lower-cased, and an IPv6 host has lost its brackets.
  const std::string& h = url->host;
  return h == "localhost" || h == "127.0.0.1" || h == "::1" || h == "0.0.0.0";
}

std::vector<fs::path> cli_candidates() {
  std::vector<fs::path> out;
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest(path);
    while (true) {
      const auto colon = rest.find(':');
      const fs::path folder(std::string(rest.substr(0, colon)));
      if (folder.is_absolute()) out.push_back(folder / "ollama");
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const char* fixed : {"/opt/homebrew/bin/ollama", "/usr/local/bin/ollama", "/usr/bin/ollama"}) {
    out.emplace_back(fixed);
  }
  if (const char* home = std::getenv("HOME"); home && fs::path(home).is_absolute()) {
    out.push_back(fs::path(home) / ".local" / "bin" / "ollama");
  }
  // Where the one-click install puts it.
  if (auto data = platform::data_dir(platform::kAppFolder)) out.push_back(*data / "ollama" / "bin" / "ollama");
  return out;
}

std::optional<Launch> find() {
  for (fs::path& candidate : cli_candidates()) {
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) return Launch{std::move(candidate)};
  }
  return std::nullopt;
}

Status spawn(const Launch& launch) {
  rt::Command cmd;
  cmd.argv = {launch.path.string(), "serve"};
  cmd.in = cmd.out = cmd.err = rt::Stdio::null;
  auto pid = rt::spawn_detached(cmd);
  if (!pid) return ovel::fail(pid.error());
  return {};
}

bool answering(std::string_view base, std::stop_token stop) {
  net::Options options;
  options.total_timeout = timing().probe;
  auto client = net::Client::build(options);
  if (!client) return false;
  auto response = debuglog::send_logged(*client, net::Request::get(fmt::format("{}/api/version", base)), stop);
  const bool up = response && response->ok();
  if (!stop.stop_requested()) noticed(base, up);
  return up;
}

namespace {

// One address as the memory keeps it.
struct Kept {
  std::optional<rt::Instant> at;  // when it last answered; none from a line that has no time
  bool program = false;           // whether a program to start was found then
};
using KeptMap = std::map<std::string, Kept, std::less<>>;

constexpr std::string_view kWithProgram = "program";
constexpr std::string_view kWithoutProgram = "none";
// A kept time is written again once the server has answered this long
// after it, so that the week a server started by hand stands for runs from
// its last answer, give or take this.
constexpr std::chrono::hours kKeptRefresh{1};

// The sightings of earlier runs, as the installed memory keeps them, and
// what this run has told it since; apart from the shared record, which
// starts empty with each run.
struct Remembered {
  std::mutex mu;
  SightingMemory memory;
  std::optional<KeptMap> kept;  // loaded on first use
  // Held across one call of memory.keep, so that texts are kept in the
  // order they were made.
  std::mutex keeping;
};

Remembered& remembered() {
  static Remembered* r = new Remembered;
  return *r;
}

// Lines of "{base} {at} program|none"; a line that is only an address (an
// earlier build's) has no time. Lines that do not read are left out.
KeptMap read_kept(std::string_view text) {
  KeptMap out;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::vector<std::string_view> words = text::split_whitespace(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
    if (words.empty()) continue;
    Kept k;
    if (words.size() >= 2) k.at = text::parse_rfc3339(words[1]);
    if (words.size() >= 3) k.program = words[2] == kWithProgram;
    out[std::string(words[0])] = k;
  }
  return out;
}

// Only addresses with a time are written: one without tells of nothing
// that still stands.
std::string write_kept(const KeptMap& kept) {
  std::string out;
  for (const auto& [base, k] : kept) {
    if (!k.at) continue;
    if (!out.empty()) out += '\n';
    out += fmt::format("{} {} {}", base, text::iso_millis(*k.at), k.program ? kWithProgram : kWithoutProgram);
  }
  return out;
}

KeptMap& loaded(Remembered& r) {
  if (!r.kept) r.kept = r.memory.load ? read_kept(r.memory.load()) : KeptMap{};
  return *r.kept;
}

// Tells the memory of an address that answered at `at`, when what it keeps
// of it changed: a new address, a program found or gone, or an hour since
// the time it keeps.
void remember(std::string_view base, rt::Instant at, bool program) {
  Remembered& r = remembered();
  std::lock_guard keeping(r.keeping);
  std::string text;
  std::function<void(std::string_view)> keep;
  {
    std::lock_guard lock(r.mu);
    KeptMap& kept = loaded(r);
    const auto it = kept.find(base);
    const bool changed = it == kept.end() || !it->second.at || it->second.program != program ||
                         at - *it->second.at >= kKeptRefresh || at < *it->second.at;
    if (!changed) return;
    kept[std::string(base)] = Kept{at, program};
    if (!r.memory.keep) return;
    text = write_kept(kept);
    keep = r.memory.keep;
  }
  keep(text);
}

}  // namespace

void remember_sightings(SightingMemory memory) {
  Remembered& r = remembered();
  std::lock_guard lock(r.mu);
  r.memory = std::move(memory);
  r.kept.reset();
}

void noticed(std::string_view base, bool answered) {
  // A program found beside a server on this machine is what "installed"
  // stands on; one elsewhere is not ours to find.
  const bool program = answered && is_loopback(base) && find().has_value();
  const rt::Instant now = rt::clock().now();
  with([&](Shared& s) {
    Sighting& seen = s.sightings.try_emplace(std::string(base)).first->second;
    if (answered) {
      seen.answered_at = now;
      seen.program = program;
    }
    seen.silent = !answered;
  });
  if (answered) remember(base, now, program);
}

bool answered_before(std::string_view base) {
  if (latest_sighting(base) == std::optional<bool>(true)) return true;
  // This run's sighting first; else what an earlier run kept.
  std::optional<Kept> seen = with([&](Shared& s) -> std::optional<Kept> {
    const auto it = s.sightings.find(base);
    if (it == s.sightings.end() || !it->second.answered_at) return std::nullopt;
    return Kept{it->second.answered_at, it->second.program};
  });
  if (!seen) {
    Remembered& r = remembered();
    std::lock_guard lock(r.mu);
    const KeptMap& kept = loaded(r);
    if (const auto it = kept.find(base); it != kept.end()) seen = it->second;
  }
  if (!seen || !seen->at) return false;
  if (seen->program) return find().has_value();
  return rt::clock().now() - *seen->at < kAnsweredLapse;
}

std::optional<bool> latest_sighting(std::string_view base) {
  return with([&](Shared& s) -> std::optional<bool> {
    const auto it = s.sightings.find(base);
    if (it == s.sightings.end()) return std::nullopt;
    return !it->second.silent;
  });
}

bool installed_here(std::string_view base) { return !is_loopback(base) || answered_before(base) || find(); }

std::optional<std::string> stopped_answering(std::string_view base) {
  if (latest_sighting(base) != std::optional<bool>(false) || !answered_before(base)) return std::nullopt;
  return fmt::format(sentence::kNotAnswering, base);
}

std::string not_installed() {
  return fmt::format(sentence::kNotInstalledThen, sentence::kNotInstalled,
                     source() ? sentence::kInstallInOneClick : sentence::kInstallByHand);
}

std::string unreachable(std::string_view base, std::string_view detail) {
  noticed(base, false);
  if (!installed_here(base)) return fmt::format(sentence::kNotInstalledBecause, not_installed(), detail);
  return fmt::format(sentence::kNotAnsweringBecause, base, detail);
}

void wake(std::string_view base, std::stop_token stop) {
  if (server_up(base, stop) || stop.stop_requested()) return;
  if (auto up = ensure_running(base, stop); !up && !stop.stop_requested()) {
    log_line(sentence::kLogLine, up.error());
  }
}

Status start(std::string_view base, const Launch& launch, std::stop_token stop, bool keep_starting) {
  set_work(Phase::starting);
  if (auto started = spawn(launch); !started) {
    fail(fmt::format(sentence::kCouldNotStartStored, started.error()));
    return ovel::fail(fmt::format(sentence::kCouldNotStart, started.error()));
  }
  const Timing t = timing();
  const auto deadline = std::chrono::steady_clock::now() + t.start_deadline;
  while (std::chrono::steady_clock::now() < deadline) {
    if (answering(base, stop)) {
      if (!keep_starting) clear_work();
      log_line(sentence::kStartedLine, launch.debug());
      return {};
    }
    if (!rt::sleep_for(t.start_poll, stop)) break;
  }
  if (stop.stop_requested()) {
    clear_work();
    return ovel::fail(std::string(sentence::kStopped));
  }
  fail(std::string(sentence::kDidNotAnswer));
  return ovel::fail(std::string(sentence::kDidNotAnswer));
}

Status ensure_running(std::string_view base, std::stop_token stop) {
  if (answering(base, stop)) return {};
  if (!is_loopback(base)) return ovel::fail(fmt::format(sentence::kNotAnswering, base));
  auto launch = find();
  if (!launch && answered_before(base)) return ovel::fail(fmt::format(sentence::kNotAnswering, base));
  if (!launch) return ovel::fail(not_installed());
  const bool throttled = with([](Shared& s) {
    const rt::Monotonic now = rt::clock().monotonic();
    if (s.last_start && std::chrono::duration_cast<std::chrono::seconds>(now - *s.last_start) < kStartThrottle) {
      return true;
    }
    s.last_start = now;
    return false;
  });
  if (throttled) return ovel::fail(std::string(sentence::kTryAgainShortly));
  return start(base, *launch, stop);
}

}  // namespace ovel::ollama
