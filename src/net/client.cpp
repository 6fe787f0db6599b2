// The HTTP client over libcurl.
//
// Each request runs on a "slot": a curl multi handle with one easy handle.
// The caller's thread drives the slot (curl_multi_perform, then
// curl_multi_poll until something happens), so bytes reach the caller as they
// arrive without a thread of our own. The connection cache lives in the multi
// handle, so a slot given back to its client's pool keeps its connections
// open for the next request that takes it; slots are taken last-in first-out
// to reuse the warmest. A curl share object spreads the DNS and TLS session
// caches over all slots of one client.
//
// Waking up: curl_multi_poll sleeps until the socket moves, curl's own timer
// fires, or curl_multi_wakeup is called; a std::stop_callback calls the latter,
// so a stop is seen at once even while the server says nothing. The read
// time-out (silence between pieces) is ours: curl's low-speed limit counts in
// whole seconds and also fires while the caller is busy with the last piece.
#include "net/client.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "text/size.h"
#include "text/unicode.h"

namespace ovel::net {

namespace {
constexpr const char* kTransportDown = "the HTTP transport could not be started";
// Origins only, never the paths: a redirect's path may carry a token.
constexpr const char* kRedirectLeavesOrigin =
    "the server sent a request that carries credentials on from {} to {}; it was not followed";
constexpr const char* kRedirectNotHttps = "the server redirected the request to {}, which is not https; it was not followed";
// The cap a body passed ("4 MiB").
constexpr const char* kPastCap = "the answer went past {} without ending";
// What marks a quoted body as cut.
constexpr std::string_view kCutMark = "\u2026";
}  // namespace

namespace {

using SteadyClock = std::chrono::steady_clock;

void init_curl_once() {
  static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)rc;
}

Error make_error(ErrorKind kind, std::string message) { return Error{kind, std::move(message)}; }

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

bool is_method_token(std::string_view m) {
  return !m.empty() && std::all_of(m.begin(), m.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  });
}

// The origin ("scheme://host:port", lower case, the scheme's own port written
// out) of `url`, read as a Location header is: relative to `base`. nullopt
// when either does not parse.
std::optional<std::string> origin_of(const char* base, const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
  if (!u || !base || curl_url_set(u.get(), CURLUPART_URL, base, 0) != CURLUE_OK) return std::nullopt;
  if (curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  std::string out;
  for (auto [part, flags, after] : {std::tuple{CURLUPART_SCHEME, 0u, "://"}, std::tuple{CURLUPART_HOST, 0u, ":"},
                                    std::tuple{CURLUPART_PORT, static_cast<unsigned>(CURLU_DEFAULT_PORT), ""}}) {
    char* piece = nullptr;
    if (curl_url_get(u.get(), part, &piece, flags) != CURLUE_OK || !piece) return std::nullopt;
    out += piece;
    out += after;
    curl_free(piece);
  }
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The scheme and host of `url` read relative to `base`, lower case; nullopt
// when either does not parse.
std::optional<std::pair<std::string, std::string>> scheme_and_host(const char* base, const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
  if (!u || !base || curl_url_set(u.get(), CURLUPART_URL, base, 0) != CURLUE_OK) return std::nullopt;
  if (curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  std::pair<std::string, std::string> out;
  for (auto [part, into] : {std::pair{CURLUPART_SCHEME, &out.first}, std::pair{CURLUPART_HOST, &out.second}}) {
    char* piece = nullptr;
    if (curl_url_get(u.get(), part, &piece, 0) != CURLUE_OK || !piece) return std::nullopt;
    *into = piece;
    curl_free(piece);
    std::transform(into->begin(), into->end(), into->begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  }
  return out;
}

bool loopback_host(std::string_view host) {
  return host == "localhost" || host == "[::1]" || host.starts_with("127.");
}

// A multi handle holding one easy handle, and the connections they made.
struct Slot {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;

  Slot() = default;
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
  ~Slot() {
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
  }
};

// Called from the thread that requests the stop.
struct Wake {
  CURLM* multi;
  void operator()() const noexcept { curl_multi_wakeup(multi); }
};

constexpr std::size_t kMaxIdleSlots = 8;

}  // namespace

struct Client::Pool {
  Options options;
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;
  std::mutex mu;
  std::vector<std::unique_ptr<Slot>> idle;

  explicit Pool(const Options& o) : options(o) {
    init_curl_once();
    share = curl_share_init();
    if (share) {
      curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Pool::lock);
      curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Pool::unlock);
      curl_share_setopt(share, CURLSHOPT_USERDATA, this);
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
  }

  ~Pool() {
    idle.clear();  // the easy handles go before the share they use
    if (share) curl_share_cleanup(share);
  }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Pool*>(user)->share_locks[static_cast<std::size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Pool*>(user)->share_locks[static_cast<std::size_t>(data)].unlock();
  }

  Outcome<std::unique_ptr<Slot>> take() {
    {
      std::lock_guard lock(mu);
      if (!idle.empty()) {
        auto slot = std::move(idle.back());
        idle.pop_back();
        return slot;
      }
    }
    auto slot = std::make_unique<Slot>();
    slot->multi = curl_multi_init();
    slot->easy = curl_easy_init();
    if (!slot->multi || !slot->easy) {
      return std::unexpected(make_error(ErrorKind::other, kTransportDown));
    }
    curl_multi_setopt(slot->multi, CURLMOPT_MAXCONNECTS, 4L);
    if (share) curl_easy_setopt(slot->easy, CURLOPT_SHARE, share);
    return slot;
  }

  void give(std::unique_ptr<Slot> slot) {
    std::unique_ptr<Slot> extra;
    {
      std::lock_guard lock(mu);
      if (idle.size() < kMaxIdleSlots) {
        idle.push_back(std::move(slot));
      } else {
        extra = std::move(slot);
      }
    }
  }
};

// One request in flight, owned by its Response. Its address is handed to curl
// as callback data, so it never moves.
struct Response::Transfer {
  std::shared_ptr<Client::Pool> pool;
  std::unique_ptr<Slot> slot;
  curl_slist* header_list = nullptr;
  curl_slist* connect_list = nullptr;  // Options::connect_to
  std::string request_body;  // curl reads it in place while sending
  std::array<char, CURL_ERROR_SIZE> errbuf{};

  std::stop_token stop;
  std::optional<std::stop_callback<Wake>> on_stop;
  bool follow = false;
  // The request carries a secret header: a redirect must keep its origin.
  bool stays_at_origin = false;
  Options::RedirectTargets targets = Options::RedirectTargets::any;
  std::optional<Error> refused;  // why the header callback stopped the transfer
  std::chrono::milliseconds read_timeout{0};

  int status = 0;
  std::vector<std::pair<std::string, std::string>> raw_headers;  // of the response being read
  bool head_done = false;

  std::string pending;  // body bytes not yet handed out
  // While a capped read is under way: the most `pending` may hold, one byte
  // past the cap so that a body longer than the cap shows itself. Zero: no
  // cap (pieces are handed out as they come).
  std::size_t hold = 0;
  bool over = false;  // the body went past the cap; the transfer was stopped
  bool late = false;  // the read's own time ran out; the transfer was stopped
  std::uint64_t received = 0;
  SteadyClock::time_point last_activity;
  curl_off_t last_uploaded = 0;

  bool attached = false;  // the easy handle is in the multi handle
  bool finished = false;  // ended, well or not; the slot is back in the pool
  std::optional<Error> failure;

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() {
    end();
    curl_slist_free_all(header_list);
    curl_slist_free_all(connect_list);
  }

  // Stops the transfer where it is (an unfinished one loses its connection)
  // and gives the slot back.
  void end() {
    if (slot) {
      if (attached) curl_multi_remove_handle(slot->multi, slot->easy);
      attached = false;
      on_stop.reset();  // waits for a stop callback running on another thread
      pool->give(std::move(slot));
    }
    finished = true;
  }

  void fail(Error e) {
    if (!failure) failure = std::move(e);
    end();
  }

  std::string transport_text(CURLcode code) const {
    if (errbuf[0] != '\0') return std::string(errbuf.data());
    return curl_easy_strerror(code);
  }

  void complete(CURLcode code) {
    if (over) {  // stopped by on_body at the cap: not a failure of the transfer
      end();
      return;
    }
    if (refused) {
      fail(*refused);
      return;
    }
    if (code == CURLE_OK) {
      if (!head_done) take_status();
      end();
      return;
    }
    ErrorKind kind = ErrorKind::other;
    if (code == CURLE_OPERATION_TIMEDOUT) kind = ErrorKind::timeout;
    if (code == CURLE_ABORTED_BY_CALLBACK && stop.stop_requested()) kind = ErrorKind::cancelled;
    std::string text = kind == ErrorKind::cancelled ? std::string("the request was stopped") : transport_text(code);
    Error e = make_error(kind, std::move(text));
    e.connect = code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY;
    fail(std::move(e));
  }

  bool has_raw(std::string_view name) const {
    return std::any_of(raw_headers.begin(), raw_headers.end(),
                       [&](const auto& f) { return same_header_name(f.first, name); });
  }

  // curl goes where the first Location points.
  std::string first_location() const {
    for (const auto& [name, value] : raw_headers)
      if (same_header_name(name, "Location")) return value;
    return {};
  }

  // Whether the redirect being read leads to the origin of the response that
  // sent it; when not, `refused` says so.
  bool redirect_keeps_origin() {
    char* current = nullptr;
    curl_easy_getinfo(slot->easy, CURLINFO_EFFECTIVE_URL, &current);
    const std::string location = first_location();
    auto from = origin_of(current, current ? std::string(current) : std::string());
    auto to = origin_of(current, location);
    if (from && to && *from == *to) return true;
    refused = make_error(ErrorKind::other, fmt::format(kRedirectLeavesOrigin, from.value_or("?"),
                                                       to.value_or("an address that does not parse")));
    return false;
  }

  // Whether the redirect being read may be followed under `targets`; when
  // not, `refused` says so.
  bool redirect_target_allowed() {
    if (targets == Options::RedirectTargets::any) return true;
    char* current = nullptr;
    curl_easy_getinfo(slot->easy, CURLINFO_EFFECTIVE_URL, &current);
    const std::string location = first_location();
    auto to = scheme_and_host(current, location);
    if (to && to->first == "https") return true;
    if (to && to->first == "http" && targets == Options::RedirectTargets::https_or_loopback &&
        loopback_host(to->second))
      return true;
    refused = make_error(ErrorKind::other, fmt::format(kRedirectNotHttps, origin_of(current, location).value_or(
                                                                              "an address that does not parse")));
    return false;
  }

  void take_status() {
    long code = 0;
    curl_easy_getinfo(slot->easy, CURLINFO_RESPONSE_CODE, &code);
    status = static_cast<int>(code);
    head_done = true;
  }

  // Drives the transfer until `ready()` holds or it ends (failure tells how),
  // or until `until` passes: the transfer is then stopped where it is and
  // `late` set.
  template <class Ready>
  void pump(Ready ready, std::optional<SteadyClock::time_point> until = std::nullopt) {
    while (!finished) {
      if (until && SteadyClock::now() >= *until) {
        late = true;
        end();
        return;
      }
      if (stop.stop_requested()) {
        fail(make_error(ErrorKind::cancelled, "the request was stopped"));
        return;
      }
      int running = 0;
      CURLMcode mc = curl_multi_perform(slot->multi, &running);
      if (mc != CURLM_OK) {
        fail(make_error(ErrorKind::other, curl_multi_strerror(mc)));
        return;
      }
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(slot->multi, &left)) {
        if (msg->msg == CURLMSG_DONE) {
          complete(msg->data.result);
          break;
        }
      }
      if (finished || ready()) return;

      // A stop wakes the poll (see Wake), so the wait needs no short cap.
      int wait_ms = 10000;
      if (read_timeout.count() > 0) {
        auto silent = SteadyClock::now() - last_activity;
        if (silent >= read_timeout) {
          fail(make_error(ErrorKind::timeout,
                          fmt::format("Operation timed out: nothing received for {} milliseconds ({} bytes "
                                      "received)",
                                      read_timeout.count(), received)));
          return;
        }
        auto left_ms =
            std::chrono::ceil<std::chrono::milliseconds>(read_timeout - silent).count();
        wait_ms = static_cast<int>(std::min<long long>(wait_ms, std::max<long long>(left_ms, 1)));
      }
      if (until) {
        const auto left_ms = std::chrono::ceil<std::chrono::milliseconds>(*until - SteadyClock::now()).count();
        wait_ms = static_cast<int>(std::min<long long>(wait_ms, std::max<long long>(left_ms, 1)));
      }
      mc = curl_multi_poll(slot->multi, nullptr, 0, wait_ms, nullptr);
      if (mc != CURLM_OK) {
        fail(make_error(ErrorKind::other, curl_multi_strerror(mc)));
        return;
      }
    }
  }

  // Reads the rest of the body into `pending`, stopping once it holds one
  // byte more than `cap`; `over` then says the cap was passed, and the
  // transfer has been stopped where it was. With `until`, also stops there
  // (`late`).
  void read_capped(std::size_t cap, std::optional<SteadyClock::time_point> until = std::nullopt) {
    hold = cap == std::numeric_limits<std::size_t>::max() ? cap : cap + 1;
    if (pending.size() >= hold) {
      over = true;
      end();
    } else {
      pump([] { return false; }, until);
    }
    hold = 0;
  }

  // Appends to `pending`, whose buffer grows as a string's does but never
  // past `hold`, so that a read near its cap holds the cap and not twice it.
  void keep(const char* data, std::size_t len) {
    const std::size_t needed = pending.size() + len;
    if (hold > 0 && needed > pending.capacity())
      pending.reserve(std::min(hold, std::max(needed, 2 * pending.capacity())));
    pending.append(data, len);
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::size_t len = size * n;
    t->last_activity = SteadyClock::now();
    if (t->head_done) return len;  // trailers after a chunked body
    std::string_view line(data, len);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
      t->raw_headers.clear();  // a new response: interim, redirect or final
      return len;
    }
    if (line.empty()) {
      long code = 0;
      curl_easy_getinfo(t->slot->easy, CURLINFO_RESPONSE_CODE, &code);
      if (code >= 100 && code < 200) return len;  // 100 Continue and friends
      if (t->follow && code >= 300 && code < 400 && t->has_raw("Location")) {
        // curl follows it, and would send the secret headers along.
        if (t->stays_at_origin && !t->redirect_keeps_origin()) return 0;
        if (!t->redirect_target_allowed()) return 0;
        return len;
      }
      t->take_status();
      return len;
    }
    if ((line.front() == ' ' || line.front() == '\t') && !t->raw_headers.empty()) {
      // An obsolete folded continuation of the previous field.
      std::string& value = t->raw_headers.back().second;
      value += ' ';
      value += trim_ows(line);
      return len;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return len;
    t->raw_headers.emplace_back(trim_ows(line.substr(0, colon)), trim_ows(line.substr(colon + 1)));
    return len;
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::size_t len = size * n;
    t->last_activity = SteadyClock::now();
    if (!t->head_done) t->take_status();
    t->received += len;
    if (t->hold > 0 && t->pending.size() + len >= t->hold) {
      t->keep(data, t->hold - t->pending.size());
      t->over = true;
      return 0;  // curl stops the transfer; complete() sees `over`
    }
    t->keep(data, len);
    return len;
  }

  static int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
    auto* t = static_cast<Transfer*>(user);
    if (t->stop.stop_requested()) return 1;
    if (uploaded != t->last_uploaded) {
      t->last_uploaded = uploaded;
      t->last_activity = SteadyClock::now();
    }
    return 0;
  }
};

Response::Response(std::unique_ptr<Transfer> t) : transfer_(std::move(t)) {
  status_ = transfer_->status;
  for (auto& [name, value] : transfer_->raw_headers) headers_.add(std::move(name), std::move(value));
  transfer_->raw_headers.clear();
}

Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&&) noexcept = default;
Response::~Response() = default;

Outcome<std::optional<std::string>> Response::next() {
  if (!transfer_) return std::optional<std::string>();
  Transfer& t = *transfer_;
  if (t.pending.empty()) t.pump([&] { return !t.pending.empty(); });
  if (!t.pending.empty()) {
    std::string piece;
    piece.swap(t.pending);
    return std::optional<std::string>(std::move(piece));
  }
  if (t.failure) return std::unexpected(*t.failure);
  return std::optional<std::string>();
}

Outcome<std::string> Response::text(std::size_t cap) {
  if (!transfer_) return std::string();
  Transfer& t = *transfer_;
  t.read_capped(cap);
  if (t.over) {
    close();
    return std::unexpected(make_error(ErrorKind::too_large, fmt::format(kPastCap, text::size_text(cap))));
  }
  if (t.failure) return std::unexpected(*t.failure);
  std::string body;
  body.swap(t.pending);
  return body;
}

Outcome<std::string> Response::excerpt(std::size_t cap, std::chrono::milliseconds within) {
  if (!transfer_) return std::string();
  Transfer& t = *transfer_;
  t.read_capped(cap, SteadyClock::now() + within);
  if (t.over || t.late) {
    std::string quoted(text::cap_bytes(t.pending, cap));
    quoted += kCutMark;
    close();
    return quoted;
  }
  if (t.failure) return std::unexpected(*t.failure);
  std::string body;
  body.swap(t.pending);
  return body;
}

Outcome<void> Response::each(const std::function<bool(std::string_view)>& on_piece) {
  while (true) {
    auto piece = next();
    if (!piece) return std::unexpected(piece.error());
    if (!*piece) return {};
    if (!on_piece(**piece)) {
      close();
      return {};
    }
  }
}

void Response::close() { transfer_.reset(); }

Client::Client() : pool_(std::make_shared<Pool>(Options{})) {}

Client::Client(std::shared_ptr<Pool> pool) : pool_(std::move(pool)) {}

Outcome<Client> Client::build(const Options& options) {
  if (options.connect_timeout.count() < 0 || options.total_timeout.count() < 0 ||
      options.read_timeout.count() < 0) {
    return std::unexpected(make_error(ErrorKind::other, "the HTTP client's time-outs must not be negative"));
  }
  if (options.max_redirects < 0) {
    return std::unexpected(make_error(ErrorKind::other, "the HTTP client's redirect limit must not be negative"));
  }
  auto pool = std::make_shared<Pool>(options);
  if (!pool->share) return std::unexpected(make_error(ErrorKind::other, kTransportDown));
  return Client(std::move(pool));
}

const Options& Client::options() const { return pool_->options; }

Outcome<Response> Client::send(const Request& request, std::stop_token stop) const {
  if (!is_method_token(request.method)) {
    return std::unexpected(make_error(ErrorKind::other, "the request method is not a valid HTTP token"));
  }
  for (const auto& field : request.headers.fields()) {
    if (auto why = invalid_header(field)) return std::unexpected(make_error(ErrorKind::other, *why));
  }
  auto slot = pool_->take();
  if (!slot) return std::unexpected(slot.error());

  auto t = std::make_unique<Response::Transfer>();
  t->pool = pool_;
  t->slot = std::move(*slot);
  t->stop = stop;
  t->follow = pool_->options.follow_redirects;
  t->targets = pool_->options.redirect_targets;
  t->stays_at_origin = std::any_of(request.headers.fields().begin(), request.headers.fields().end(),
                                   [](const HeaderField& f) { return f.sensitive; });
  t->read_timeout = pool_->options.read_timeout;
  t->request_body = request.body;

  CURL* easy = t->slot->easy;
  curl_easy_reset(easy);  // keeps the connections and the share
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->errbuf.data());
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Response::Transfer::on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Response::Transfer::on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Response::Transfer::on_progress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, t.get());
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  const Options& o = pool_->options;
  if (o.connect_timeout.count() > 0) curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connect_timeout.count()));
  std::chrono::milliseconds total = o.total_timeout;
  if (request.timeout.count() > 0 && (total.count() == 0 || request.timeout < total)) total = request.timeout;
  if (total.count() > 0) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(total.count()));
  if (!o.connect_to.empty()) {
    for (const auto& entry : o.connect_to) t->connect_list = curl_slist_append(t->connect_list, entry.c_str());
    curl_easy_setopt(easy, CURLOPT_CONNECT_TO, t->connect_list);
  }
  // The empty text turns off every proxy, the environment's included.
  if (o.no_proxy) curl_easy_setopt(easy, CURLOPT_PROXY, "");
  if (o.follow_redirects) {
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(o.max_redirects));
  }

  const std::string& m = request.method;
  bool has_body = !t->request_body.empty() || m == "POST" || m == "PUT" || m == "PATCH";
  if (m == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (has_body) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->request_body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, t->request_body.data());
  } else {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  }
  if (m != "GET" && m != "HEAD" && m != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, m.c_str());

  for (const auto& field : request.headers.fields()) {
    // "Name;" is curl's way of sending a field with an empty value.
    std::string line = field.value.empty() ? field.name + ";" : field.name + ": " + field.value;
    t->header_list = curl_slist_append(t->header_list, line.c_str());
  }
  // curl would otherwise add a form Content-Type to any body, and wait for a
  // "100 Continue" that many servers never send before a larger body.
  if (has_body && !request.headers.has("Content-Type")) t->header_list = curl_slist_append(t->header_list, "Content-Type:");
  if (!request.headers.has("Expect")) t->header_list = curl_slist_append(t->header_list, "Expect:");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t->header_list);

  if (CURLMcode mc = curl_multi_add_handle(t->slot->multi, easy); mc != CURLM_OK) {
    return std::unexpected(make_error(ErrorKind::other, curl_multi_strerror(mc)));
  }
  t->attached = true;
  t->last_activity = SteadyClock::now();
  t->on_stop.emplace(stop, Wake{t->slot->multi});

  t->pump([&] { return t->head_done; });
  if (!t->head_done) {
    if (t->failure) return std::unexpected(*t->failure);
    return std::unexpected(make_error(ErrorKind::other, "the server sent no response"));
  }
  return Response(std::move(t));
}

Outcome<Reply> Client::fetch(const Request& request, std::size_t cap, std::stop_token stop) const {
  auto response = send(request, std::move(stop));
  if (!response) return std::unexpected(response.error());
  auto body = response->text(cap);
  if (!body) return std::unexpected(body.error());
  return Reply{response->status(), response->headers(), std::move(*body)};
}

}  // namespace ovel::net
