// The debug log's sink: a Store of its own on the index file, a bounded queue
// and the thread that empties it (log.h).
//
// Exit: the sink's thread uses statics of other modules (the one-time-code
// patterns, the clock, OpenSSL's random source, the time-zone data). attach()
// uses each of them once before it registers detach() with atexit, so that
// the registration comes after their construction and detach() runs, and
// joins the thread, before any of them is destroyed.
#include "debuglog/log.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>

#include "debuglog/place.h"
#include "hosts/hosts.h"
#include "obligations/redact.h"
#include "store/assistant/debug_calls.h"
#include "store/store.h"
#include "telemetry/ids.h"
#include "telemetry/run.h"
#include "text/unicode.h"

namespace ovel::debuglog {
namespace {

using Steady = std::chrono::steady_clock;

// How long the calls still queued at detach() may take to write.
constexpr std::chrono::seconds kDrainLimit{1};

struct HttpCall {
  std::string method;
  std::string url;
  std::optional<std::uint16_t> status;
  bool ok = false;
  std::uint64_t duration_ms = 0;
  std::optional<std::string> error;
};

struct AiCall {
  std::string route;
  std::string model;
  std::string sent;
  std::optional<std::string> response;
  bool ok = false;
  std::int64_t duration_ms = 0;
  std::optional<std::string> error;
};

// Calls of one kind ("http" or "ai") that found the queue full, counted where
// they would have stood: the row that says so takes their place in the ring.
struct Dropped {
  std::string_view kind;
  std::uint64_t count = 0;
};

using Call = std::variant<HttpCall, AiCall, Dropped>;

std::string_view kind_of(const Call& call) { return std::holds_alternative<AiCall>(call) ? "ai" : "http"; }

// The error text of the row that stands for dropped calls.
std::string dropped_sentence(std::uint64_t count) {
  if (count == 1) return "1 call was not logged: too many were waiting to be written";
  return fmt::format("{} calls were not logged: too many were waiting to be written", count);
}

std::size_t size_of(const std::optional<std::string>& s) { return s ? s->size() : 0; }

// What a queued call holds, near enough for the queue's byte bound. A count
// of dropped calls costs nothing against the bound.
std::size_t bytes_of(const Call& call) {
  constexpr std::size_t kOverhead = 128;
  if (const auto* h = std::get_if<HttpCall>(&call)) return kOverhead + h->method.size() + h->url.size() + size_of(h->error);
  if (const auto* a = std::get_if<AiCall>(&call))
    return kOverhead + a->route.size() + a->model.size() + a->sent.size() + size_of(a->response) + size_of(a->error);
  return 0;
}

std::int64_t clamp_ms(std::uint64_t ms) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(std::min(ms, kMax));
}

void redact(std::string& text) {
  if (auto safe = obligations::redact_one_time_codes(text)) text = std::move(*safe);
}

class Sink {
 public:
  // Sets up the connection and starts the thread; null when the connection
  // cannot be set up.
  static std::shared_ptr<Sink> start(store::Store store, const SinkOptions& options) {
    auto sink = std::shared_ptr<Sink>(new Sink(std::move(store), options));
    if (!sink->prepare()) return nullptr;
    sink->thread_ = std::thread([raw = sink.get()] { raw->run(); });
    return sink;
  }

  ~Sink() { stop(); }
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  void push(Call call) {
    const std::size_t bytes = bytes_of(call);
    {
      std::lock_guard lock(mu_);
      if (stopping_) {
        ++stats_.dropped;
        return;
      }
      if (queued_calls_ >= options_.max_queued || queued_bytes_ + bytes > options_.max_queued_bytes) {
        ++stats_.dropped;
        count_dropped(kind_of(call));
      } else {
        queue_.push_back(std::move(call));
        queued_bytes_ += bytes;
        ++queued_calls_;
        ++accepted_;
      }
    }
    work_.notify_one();
  }

  bool flush(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    const std::uint64_t target = accepted_;
    return done_.wait_for(lock, limit, [&] { return finished_ >= target; });
  }

  // Writes what is queued for up to kDrainLimit, drops the rest, and joins
  // the thread. Idempotent.
  void stop() {
    {
      std::lock_guard lock(mu_);
      if (!stopping_) {
        stopping_ = true;
        give_up_at_.store((Steady::now() + kDrainLimit).time_since_epoch().count());
      }
    }
    work_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  }

  SinkStats stats() const {
    std::lock_guard lock(mu_);
    return stats_;
  }

 private:
  Sink(store::Store store, const SinkOptions& options) : store_(std::move(store)), options_(options) {}

  bool prepare() {
    auto guard = store_.lock();
    if (!guard) return false;
    store::Conn& conn = guard->conn();
    // Checkpoints stay with the main connection; see the idle checkpoint.
    if (!conn.exec("PRAGMA wal_autocheckpoint = 0")) return false;
    sqlite3_wal_hook(conn.handle(), &Sink::on_wal, this);
    if (options_.quick_busy_handler) {
      return sqlite3_busy_handler(conn.handle(), &Sink::on_busy, this) == SQLITE_OK;
    }
    return sqlite3_busy_timeout(conn.handle(), static_cast<int>(options_.busy_limit.count())) == SQLITE_OK;
  }

  void run() {
    std::unique_lock lock(mu_);
    while (true) {
      work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) break;
      if (stopping_ && Steady::now().time_since_epoch().count() >= give_up_at_.load()) {
        stats_.dropped += queued_calls_;
        finished_ += queue_.size();
        queue_.clear();
        queued_bytes_ = 0;
        queued_calls_ = 0;
        break;
      }
      Call call = std::move(queue_.front());
      queue_.pop_front();
      queued_bytes_ -= bytes_of(call);
      const bool counted = !std::holds_alternative<Dropped>(call);
      if (counted) --queued_calls_;
      lock.unlock();
      const bool stored = write(call);
      lock.lock();
      ++finished_;
      if (counted) ++(stored ? stats_.written : stats_.failed);
      const bool idle = queue_.empty() && !stopping_;
      done_.notify_all();
      if (idle) {
        lock.unlock();
        checkpoint_if_grown();
        lock.lock();
      }
    }
    done_.notify_all();
  }

  // A call that found the queue full: counted into the row that stands at
  // the end of the queue for calls of its kind, while nothing was queued
  // after that row; else a new row at the end. So the ring says how many
  // calls are missing, and where, without the count itself taking room.
  // Under mu_.
  void count_dropped(std::string_view kind) {
    for (auto it = queue_.rbegin(); it != queue_.rend(); ++it) {
      auto* d = std::get_if<Dropped>(&*it);
      if (!d) break;
      if (d->kind == kind) {
        ++d->count;
        return;
      }
    }
    queue_.push_back(Dropped{kind, 1});
    ++accepted_;
  }

  // Whether the row was stored; the fact's failure is dropped, as every
  // telemetry recorder drops it.
  bool write(Call& call) {
    if (auto* h = std::get_if<HttpCall>(&call)) return write_http(*h);
    if (auto* d = std::get_if<Dropped>(&call)) return write_dropped(*d);
    return write_ai(std::get<AiCall>(call));
  }

  // A failed row of the calls' kind with no request in it, whose error says
  // how many calls are missing there.
  bool write_dropped(const Dropped& d) {
    store::NewDebugCall row{.kind = std::string(d.kind), .error = dropped_sentence(d.count), .ok = false};
    return store::debug_log(store_, row, hosts::cloud_domain()).has_value();
  }

  bool write_http(const HttpCall& c) {
    const SplitUrl split = split_url(c.url);
    const std::string_view bare = std::string_view(split.host).substr(0, split.host.find(':'));
    const std::string name = text::to_lower_ascii(c.method) + ":" + std::string(place_name(place(bare)));
    const std::int64_t ms = clamp_ms(c.duration_ms);
    const telemetry::Count n = c.status ? telemetry::Count(*c.status) : std::nullopt;
    telemetry::record(store_, telemetry::Event::called, telemetry::Name::measured(name), n, ms);
    store::NewDebugCall row{.status = c.status ? std::optional<std::int64_t>(*c.status) : std::nullopt,
                            .kind = "http",
                            .method = c.method,
                            .path = split.path,
                            .host = split.host,
                            .error = c.error,
                            .duration_ms = ms,
                            .ok = c.ok};
    return store::debug_log(store_, row, hosts::cloud_domain()).has_value();
  }

  bool write_ai(AiCall& c) {
    redact(c.sent);
    if (c.response) redact(*c.response);
    store::NewDebugCall row{.kind = "ai",
                            .model = std::move(c.model),
                            .route = std::move(c.route),
                            .sent = std::move(c.sent),
                            .response = std::move(c.response),
                            .error = std::move(c.error),
                            .duration_ms = c.duration_ms < 0 ? 0 : c.duration_ms,
                            .ok = c.ok};
    return store::debug_log(store_, row, hosts::cloud_domain()).has_value();
  }

  // A passive checkpoint (it waits for nobody and nobody waits for it) once
  // the WAL has grown past the mark, so that an index only the debug log
  // writes to keeps its WAL bounded.
  void checkpoint_if_grown() {
    if (options_.idle_checkpoint_pages <= 0 || wal_pages_.load() < options_.idle_checkpoint_pages) return;
    auto guard = store_.lock();
    if (!guard) return;
    int frames = 0;
    int copied = 0;
    sqlite3_wal_checkpoint_v2(guard->conn().handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &frames, &copied);
    wal_pages_.store(0);
    std::lock_guard lock(mu_);
    ++stats_.checkpoints;
  }

  static int on_wal(void* self, sqlite3*, const char*, int pages) {
    static_cast<Sink*>(self)->wal_pages_.store(pages);
    return SQLITE_OK;
  }

  // SQLite's own handler sleeps 1, 2, 5, 10, ... up to 100 ms between tries,
  // and so keeps missing the gap between two transactions of a connection
  // that writes back to back. This one looks every 20 us for the first 2 ms,
  // then every 250 us. Real time, never the test clock.
  static int on_busy(void* p, int count) {
    auto* self = static_cast<Sink*>(p);
    const auto now = Steady::now();
    if (count == 0) self->busy_since_ = now;
    const auto give_up = self->give_up_at_.load();
    if (give_up != 0 && now.time_since_epoch().count() >= give_up) return 0;
    const auto waited = now - self->busy_since_;
    if (waited >= self->options_.busy_limit) return 0;
    std::this_thread::sleep_for(waited < std::chrono::milliseconds(2) ? std::chrono::microseconds(20)
                                                                      : std::chrono::microseconds(250));
    return 1;
  }

  store::Store store_;
  const SinkOptions options_;

  mutable std::mutex mu_;
  std::condition_variable work_;  // a call queued, or stopping
  std::condition_variable done_;  // a call finished
  std::deque<Call> queue_;
  std::size_t queued_calls_ = 0;  // of the queue, the calls (not the counts of dropped ones)
  std::size_t queued_bytes_ = 0;
  std::uint64_t accepted_ = 0;  // calls queued so far
  std::uint64_t finished_ = 0;  // of those, written, given up or dropped at the end
  bool stopping_ = false;
  SinkStats stats_;

  // Steady-clock ticks after which a wait for the lock gives up at once; 0
  // until stop().
  std::atomic<Steady::rep> give_up_at_{0};
  Steady::time_point busy_since_;  // the sink's thread only
  std::atomic<int> wal_pages_{0};
  std::thread thread_;
};

// Constant-initialised, so destroyed after everything that detach() (run by
// atexit) needs.
std::mutex g_attach_mu;
std::mutex g_mu;
std::shared_ptr<Sink> g_sink;
bool g_exit_hook = false;  // under g_attach_mu

std::shared_ptr<Sink> current() {
  std::lock_guard lock(g_mu);
  return g_sink;
}

// Builds the statics the sink's thread uses (see the file head).
void warm_up() {
  (void)obligations::redact_one_time_codes("code 123456");
  (void)otel::new_trace_id();
  (void)store::now_iso();
  (void)store::debug_call_cutoff();
  (void)hosts::cloud_domain();
  (void)telemetry::Name::measured("get:other");
}

}  // namespace

void attach(const std::filesystem::path& path, SinkOptions options) {
  std::lock_guard lock(g_attach_mu);
  if (current()) return;
  auto store = store::Store::open(path);
  if (!store) return;
  std::shared_ptr<Sink> sink;
  try {
    sink = Sink::start(std::move(*store), options);
  } catch (const std::system_error&) {
    return;  // no thread to be had
  }
  if (!sink) return;
  warm_up();
  if (!g_exit_hook) {
    g_exit_hook = std::atexit([] { detach(); }) == 0;
  }
  std::lock_guard sink_lock(g_mu);
  g_sink = std::move(sink);
}

bool attached() { return current() != nullptr; }

bool flush(std::chrono::milliseconds limit) {
  auto sink = current();
  return !sink || sink->flush(limit);
}

void detach() {
  std::shared_ptr<Sink> sink;
  {
    std::lock_guard lock(g_mu);
    sink = std::move(g_sink);
  }
  if (sink) sink->stop();
}

SinkStats stats() {
  auto sink = current();
  return sink ? sink->stats() : SinkStats{};
}

void http(std::string_view method, std::string_view url, std::optional<std::uint16_t> status, bool ok,
          std::uint64_t duration_ms, std::optional<std::string> error) {
  auto sink = current();
  if (!sink) return;
  sink->push(HttpCall{std::string(method), std::string(url), status, ok, duration_ms, std::move(error)});
}

void ai(std::string_view route, std::string_view model, std::string sent, std::optional<std::string> response,
        bool ok, std::int64_t duration_ms, std::optional<std::string> error) {
  auto sink = current();
  if (!sink) return;
  sink->push(AiCall{std::string(route), std::string(model), std::move(sent), std::move(response), ok, duration_ms,
                    std::move(error)});
}

}  // namespace ovel::debuglog
