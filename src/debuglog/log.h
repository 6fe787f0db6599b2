// The HTTP debug log: each logged request becomes an `http` row in the
// debug-call ring and a `called` fact; each model turn an `ai` row.
//
// The log writes through a Store of its own on the index file (the sink),
// installed once at start-up by attach(); until then, and for good when that
// fails, nothing is logged. Logging never changes what a request answers and
// never makes its caller wait on SQLite: http() and ai() hand the call to a
// bounded queue and return, and the sink's own thread writes it. When the
// main connection holds SQLite's write lock for long (grouped sweeps, a chain
// rebuild), rows wait in the queue; when the queue is full, new ones are
// dropped and counted rather than blocking anyone, and the ring gets, where
// they would have stood, one failed row of their kind without a request whose
// error says how many are missing ("3 calls were not logged: too many were
// waiting to be written").
//
// The sink's connection leaves SQLite's automatic checkpoints to the main
// connection (wal_autocheckpoint 0), so that no logged row pays for one; it
// checkpoints passively itself only when its queue is empty and the WAL has
// grown well past the main connection's mark, so that an index that nothing
// else writes to does not grow a WAL without end. Its busy handler looks for the write
// lock every few tens of microseconds instead of SQLite's steps of up to
// 100 ms, so that it finds the short gaps between the main connection's
// back-to-back transactions.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ovel::debuglog {

// How the sink behaves; the defaults are the program's.
struct SinkOptions {
  // Calls waiting to be written, by count and by the bytes of their texts.
  std::size_t max_queued = 1000;
  std::size_t max_queued_bytes = 16u << 20;
  // How long one write waits for SQLite's write lock before it gives up (the
  // call is then lost and counted as failed).
  std::chrono::milliseconds busy_limit{10'000};
  // Poll the write lock in small steps (below). False: SQLite's own busy
  // handler with busy_limit as its time-out.
  bool quick_busy_handler = true;
  // The WAL size, in pages, past which an idle sink checkpoints; 0 never.
  // Four times the mark at which the main connection checkpoints, so that it
  // is reached only when nothing else writes (and so checkpoints).
  std::int64_t idle_checkpoint_pages = 4000;
};

// What the sink did since it was attached.
struct SinkStats {
  std::uint64_t written = 0;  // calls whose row was stored
  std::uint64_t failed = 0;   // calls whose row could not be stored (the lock was not to be had in time)
  std::uint64_t dropped = 0;  // calls refused because the queue was full, or left at shutdown
  std::uint64_t checkpoints = 0;
};

// Opens a Store on `path` (Store::open: migrates, expires) and installs it as
// the sink unless one is installed already; otherwise the new Store is
// dropped. A failure to open leaves logging off, silently.
void attach(const std::filesystem::path& path, SinkOptions options = {});

// Whether a sink is installed.
bool attached();

// Waits until every call handed over before this one has been written (or
// given up), at most `limit`; true when the queue was empty by then. True at
// once without a sink.
bool flush(std::chrono::milliseconds limit = std::chrono::seconds(30));

// Takes the sink out: the calls still queued are written for up to a second,
// the rest dropped, and the sink's thread ends. Runs by itself when the
// process exits; tests call it to start again with another file.
void detach();

// The installed sink's counts; zeros without one.
SinkStats stats();

// An HTTP call: a `called` fact named by the method in lower case, a colon
// and the host's place ("get:ovel"), with n the status and ms the duration
// (clamped to the largest 64-bit signed value), and an `http` row with the
// method as given, the path and the host with its port (split_url), status,
// ok, duration and error. Bodies are never logged for HTTP calls. Nothing
// without a sink.
void http(std::string_view method, std::string_view url, std::optional<std::uint16_t> status, bool ok,
          std::uint64_t duration_ms, std::optional<std::string> error);

// A model turn: an `ai` row with the route, the model, the prompt and the
// answer (one-time codes and passwords in them replaced by "[code removed]":
// prompts carry mail), ok, the duration and the error. No fact. Nothing
// without a sink.
void ai(std::string_view route, std::string_view model, std::string sent, std::optional<std::string> response,
        bool ok, std::int64_t duration_ms, std::optional<std::string> error);

}  // namespace ovel::debuglog
