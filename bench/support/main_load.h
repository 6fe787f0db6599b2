// What the main connection does while a benchmark's other writer works:
// nothing, one telemetry fact per commit back to back, or back-to-back
// transactions of 200 rows (the shape of a sweep committing in groups, or of
// a long rebuild). Also the statement that fills the debug-call ring.
#pragma once

#include <atomic>
#include <cstdint>
#include <stop_token>
#include <string_view>

#include <fmt/format.h>

#include "store/sqlite.h"
#include "store/store.h"
#include "telemetry/run.h"

namespace ovel::bench {

// 2,000 rows of each kind, stamped with the bound time ?1.
inline constexpr std::string_view kFillRing =
    "WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i < 3999) "
    "INSERT INTO debug_calls (at, kind, method, path, host, status, ok, duration_ms, model, route, sent, response) "
    "SELECT ?1, CASE WHEN i % 2 = 0 THEN 'http' ELSE 'ai' END, 'GET', '/api/chat', '127.0.0.1:11434', 200, 1, 12, "
    "'qwen3:8b', 'local', printf('%.*c', 2000, 'p'), printf('%.*c', 500, 'r') FROM k";

enum class MainLoad { idle, one_fact, batch_of_200 };

// Commits on `main` in the shape of `load` until `stop`, counting them.
inline void main_commits(store::Store& main, MainLoad load, std::stop_token stop,
                         std::atomic<std::int64_t>& commits) {
  if (load == MainLoad::idle) return;
  while (!stop.stop_requested()) {
    if (load == MainLoad::one_fact) {
      telemetry::record(main, telemetry::Event::viewed, telemetry::Name::of("bench"), 1);
    } else {
      auto guard = main.lock();
      if (!guard) return;
      auto tx = store::Tx::write(guard->conn());
      if (!tx) continue;
      for (int i = 0; i < 200; ++i) {
        (void)guard->conn().run("INSERT INTO sync_state (key, value, updated_at) VALUES (?1, 'v', 'x') "
                                "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                                fmt::format("bench.{}", i));
      }
      if (!tx->commit()) continue;
    }
    commits.fetch_add(1, std::memory_order_relaxed);
  }
}

}  // namespace ovel::bench
