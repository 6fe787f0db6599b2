// The program's link to the local model server's process: whether the
// configured address is this machine, where an installed `ollama` program
// is, whether the server answers, and starting it when it does not.
//
// The base address is the text ollama_base() gives (no trailing '/'). A
// server is started only when that address is on this machine; one elsewhere
// is only probed. The program starts `ollama serve` in a session of its own
// with its standard streams on the null device and never stops it; a thread
// of this process reaps it when it exits.
//
// Every call that waits takes the caller's stop token and ends soon after a
// stop. Failures that must not change a caller's outcome are written to
// standard error as "ollama: {sentence}".
//
//   ollama::wake(ollama_base(), stop);     // before a local model call
//   if (auto up = ollama::ensure_running(base, stop); !up) return up.error();
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "text/result.h"

namespace ovel::ollama {

// How a found server is started: the command-line program at `path`, run
// with the one argument "serve".
struct Launch {
  std::filesystem::path path;

  // For the log line only: Cli("/usr/local/bin/ollama").
  std::string debug() const;
  friend bool operator==(const Launch&, const Launch&) = default;
};

// The limits of probing and starting. The defaults are the program's; a test
// scales them with ScopedTiming. The sentences keep naming 30 seconds.
struct Timing {
  std::chrono::milliseconds probe{2000};           // answering(): the whole request
  std::chrono::milliseconds wake{1000};            // wake(): the TCP connection
  std::chrono::milliseconds start_deadline{30000}; // start(): probing until then
  std::chrono::milliseconds start_poll{500};       // start(): between probes
};
Timing timing();

// Puts `t` in force for this process until it goes (then the previous).
class ScopedTiming {
 public:
  explicit ScopedTiming(Timing t);
  ~ScopedTiming();
  ScopedTiming(const ScopedTiming&) = delete;
  ScopedTiming& operator=(const ScopedTiming&) = delete;

 private:
  Timing previous_;
};

// Whether the address names this machine: its host (ASCII letters folded) is
// localhost, 127.0.0.1, ::1 (bracketed in the URL) or 0.0.0.0. Scheme, port
// and path play no part; text that is not a URL with a host is false.
bool is_loopback(std::string_view address);

// Where an installed `ollama` program may be, in order: each absolute folder
// of PATH joined with "ollama" (empty and relative entries are skipped: they
// would find a file in the working folder), /opt/homebrew/bin/ollama,
// /usr/local/bin/ollama, /usr/bin/ollama, then .local/bin/ollama under an
// absolute HOME (left out when HOME is unset or relative, for the same
// reason), then ollama/bin/ollama in the application's data folder, where
// the one-click install puts it (left out when there is no data folder).
std::vector<std::filesystem::path> cli_candidates();

// The first candidate that is a regular file (after symbolic links); whether
// it may be executed is not tested. None when there is none.
std::optional<Launch> find();

// Starts the program and returns at once; the failure is the system's own
// sentence. The child is reaped by a thread of its own and never stopped.
[[nodiscard]] Status spawn(const Launch& launch);

// Whether GET {base}/api/version answers 2xx within timing().probe, through
// the logged send (the probe lands in the debug log); the body is not read.
// Every failure is false. The answer is noted as the base's latest sighting.
bool answering(std::string_view base, std::stop_token stop = {});

// A server seen answering at `base` is installed, wherever it lives, even
// where find() does not look (a server started by hand, or in a container):
// when it stops answering, it is told as not answering, never as missing,
// in this run and, where a memory is installed, in later runs. That stands
// while it answers, or while a program to start can be found, or, for a
// server that answered with no program found (one started by hand, in a
// container, elsewhere), for a week after it last answered. A server seen
// with a program that find() no longer finds (a package removed, a folder
// deleted, a new disk) is missing again at once. These read and write what
// the probes have seen.
void noticed(std::string_view base, bool answered);
bool answered_before(std::string_view base);
// What the latest probe of `base` in this run found: true when it answered,
// false when it did not; none before any probe.
std::optional<bool> latest_sighting(std::string_view base);

// How long a server seen answering with no program found stays installed.
inline constexpr std::chrono::hours kAnsweredLapse{24 * 7};

// Where the sightings are kept across runs, as text the module writes and
// reads back, one line per address: the address, when it last answered
// (RFC 3339) and whether a program was found then ("program" or "none"); a
// line that is only an address, as an earlier build wrote, tells of no time
// and so of nothing that still stands. `load` is asked once, on the first
// question that needs it; `keep` is given the whole text when an address
// answered for the first time, with or without a program where it had
// the other, or after an hour since the time kept (each call in the order
// its text was made). Start-up installs one over the index; without one,
// sightings last for the run. Installing one forgets what an earlier one
// loaded.
struct SightingMemory {
  std::function<std::string()> load;
  std::function<void(std::string_view text)> keep;
};
void remember_sightings(SightingMemory memory);
// Whether a server is known to be there: elsewhere (not ours to tell),
// answered before, or found installed.
bool installed_here(std::string_view base);
// "Ollama at {} is not answering." for a server that answered earlier (in
// this run or, remembered, an earlier one) and whose latest probe found
// nothing; none otherwise.
std::optional<std::string> stopped_answering(std::string_view base);
// The sentence for a request to `base` that could not be sent (`detail`,
// the transport's own words, after it): not answering when the server is
// installed, not installed otherwise. Notes the base as silent.
std::string unreachable(std::string_view base, std::string_view detail);

// "Ollama is not installed on this computer.", then what to do: with a
// download in this build (source()), that Set up installs it in one click;
// without one, how to install it or point Ovel at one.
std::string not_installed();

// Makes sure the server is up before a model call, at the cost of one TCP
// connection when it is: connects to the base address's host and port
// (explicit, else the scheme's) within timing().wake, sending nothing. When
// that fails it runs ensure_running and writes its failure to standard
// error. Never fails to the caller, who goes on either way; after a stop it
// returns without starting anything.
void wake(std::string_view base, std::stop_token stop = {});

// Starts the server with `launch` and waits until it answers: work is
// "starting" meanwhile; on success it is cleared and "started Ollama
// (Cli(...))" is written to standard error. A program that cannot start
// fails "Could not start Ollama: {}" (stored as "could not start Ollama:
// {}"); one that does not answer by the deadline fails, and is stored, with
// "Ollama was started but did not answer within 30 seconds.". A stop clears
// work and fails "stopped", storing nothing. With `keep_starting` a success
// leaves "starting" in place for a caller whose next phase follows at once,
// so the status never shows nothing under way in between.
[[nodiscard]] Status start(std::string_view base, const Launch& launch, std::stop_token stop = {},
                           bool keep_starting = false);

// Succeeds when the server answers; else starts it when it is on this
// machine, installed, and no start was attempted in the last 60 seconds (of
// rt::clock()'s monotonic reading): several callers at once start one
// server. Fails "Ollama at {} is not answering." (another machine, or one
// that answered before and that find() cannot start), "Ollama is not
// installed on this computer. ..." (not_installed()) or "Ollama is installed but did not
// start. ..." (a start under way or just failed) without touching the shared
// record; start()'s own failures are stored by it.
[[nodiscard]] Status ensure_running(std::string_view base, std::stop_token stop = {});

}  // namespace ovel::ollama
