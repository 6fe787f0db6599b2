// The web tools: the two roads of search_web, and fetch_url with its
// address test, markup stripping and title.
#include "tools/web_tools.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>
#include <unicode/ucnv.h>

#include "hosts/web.h"
#include "net/client.h"
#include "net/status.h"
#include "rt/task.h"
#include "text/unicode.h"
#include "tools/args.h"
#include "tools/claude_run.h"
#include "tools/sentences.h"
#include "websearch/websearch.h"

namespace ovel::tools {

namespace {

// Limits for one fetch. The first two count code points of finished text, while kMaxBody counts
// bytes as received: 10 shifted left by 20 is 10,485,760. The large byte limit leaves room for
// markup, since a page may shrink a great deal before the 6000 are counted.
constexpr std::size_t kPageChars = 6000;
constexpr std::size_t kTitleChars = 120;
constexpr std::size_t kMaxBody = std::size_t{10} << 20;
constexpr std::chrono::seconds kPageTotal{20};

// ---- addresses ----

bool in4(std::uint32_t a, std::uint32_t net, int bits) {
  // For 12 bits the mask is all ones shifted left by 20, or 0xFFF00000. Zero bits are handled
  // apart because shifting a 32-bit value by 32 is undefined.
  const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
  return (a & mask) == (net & mask);
}

constexpr std::uint32_t v4(unsigned a, unsigned b, unsigned c, unsigned d) { return a << 24 | b << 16 | c << 8 | d; }

bool private4(std::uint32_t a) {
  return a == 0 || in4(a, v4(10, 0, 0, 0), 8) || in4(a, v4(100, 64, 0, 0), 10) || in4(a, v4(127, 0, 0, 0), 8) ||
         in4(a, v4(169, 254, 0, 0), 16) || in4(a, v4(172, 16, 0, 0), 12) || in4(a, v4(192, 0, 2, 0), 24) ||
         in4(a, v4(192, 168, 0, 0), 16) || in4(a, v4(198, 51, 100, 0), 24) || in4(a, v4(203, 0, 113, 0), 24) ||
         a == 0xFFFFFFFFu;
}

// Takes the sixteen bytes in network order, as inet_pton writes them.
bool private6(const std::array<std::uint8_t, 16>& b) {
  const bool zero_until_15 = std::all_of(b.begin(), b.begin() + 15, [](std::uint8_t x) { return x == 0; });
  if (zero_until_15 && (b[15] == 0 || b[15] == 1)) return true;  // :: and ::1
  // The mask drops the lowest bit, so first bytes 0xFC and 0xFD both match.
  if ((b[0] & 0xFE) == 0xFC) return true;                         // fc00::/7
  // Ten bits are the whole first byte and the top two of the second, so the second byte may be
  // anything from 0x80 to 0xBF.
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return true;         // fe80::/10
  const bool mapped = std::all_of(b.begin(), b.begin() + 10, [](std::uint8_t x) { return x == 0; }) && b[10] == 0xFF &&
                      b[11] == 0xFF;
  if (mapped) return private4(v4(b[12], b[13], b[14], b[15]));
  return false;
}

// ---- the resolver seam ----

std::mutex& resolver_mu() {
  // A static inside a function is built on first use, even with several threads arriving at once,
  // so the order in which source files are initialised does not matter. resolver_cell works the
  // same way and may only be touched with this mutex held.
  static std::mutex mu;
  return mu;
}
Resolver& resolver_cell() {
  static Resolver r = system_resolve;
  return r;
}
// Returns a copy, so the lock is released before the lookup starts. A slow lookup therefore blocks
// neither other fetches nor a ScopedResolver.
Resolver current_resolver() {
  std::lock_guard lock(resolver_mu());
  return resolver_cell();
}

// Three outcomes that fetch_url words differently. The default is did_not_run, so returning an
// empty Lookup means there was no answer. An answer without addresses has kind addresses and an
// empty list.
struct Lookup {
  enum class Kind { addresses, error, did_not_run } kind = Kind::did_not_run;
  std::vector<std::string> addresses;
  std::string error;
};

// The lookup on a worker of its own: getaddrinfo cannot be interrupted, so a
// stop leaves it to finish alone and answers at once.
Lookup look_up(const std::string& host, std::uint16_t port, std::stop_token stop) {
  Resolver resolve = current_resolver();
  // Captures by value because the worker can outlive this call once it is detached; references to
  // host or to the resolver would dangle.
  auto task = rt::spawn([resolve, host, port](std::stop_token) { return resolve(host, port); });
  // Wakes every 50 ms to look at the stop token, so a stop is noticed within about that time. A
  // lookup that has already finished is used even if a stop came in meanwhile.
  while (!task.wait_for(std::chrono::milliseconds(50))) {
    if (stop.stop_requested()) {
      task.detach();
      return {};
    }
  }
  // Two layers: the outer one is empty when the task produced no result, and the inner one holds
  // either the addresses or the resolver's error.
  auto got = task.get();
  if (!got) return {};
  if (!*got) return {Lookup::Kind::error, {}, got->error()};
  return {Lookup::Kind::addresses, std::move(**got), {}};
}

// ---- URLs ----

struct Target {
  // The parser's own form is what gets sent, so the request and the host that was checked come
  // from the same reading of the text.
  std::string url;   // as the parser wrote it
  std::string scheme;
  std::string host;  // an IPv6 literal in brackets
  // Stays 0 for schemes other than http and https, which fetch_url turns away before the port is
  // used.
  std::uint16_t port = 0;
};

using CurlUrl = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// Copies the piece and hands curl's buffer back with curl_free, since curl_url_get allocates it. A
// missing part and a failed read both give none, so the callers choose the fallback.
std::optional<std::string> part(CURLU* u, CURLUPart which, unsigned flags = 0) {
  char* piece = nullptr;
  if (curl_url_get(u, which, &piece, flags) != CURLUE_OK || piece == nullptr) return std::nullopt;
  std::string out(piece);
  curl_free(piece);
  return out;
}

// An absolute URL: the target, or the parser's reason.
Result<Target> parse_target(const std::string& text) {
  CurlUrl u(curl_url(), &curl_url_cleanup);
  if (!u) return fail("out of memory");
  // The flag lets the parser accept schemes curl cannot fetch, so that an ftp link reaches the
  // scheme test in fetch_url and gets the clearer kNotWeb. No scheme is guessed: a bare
  // "example.com" fails here with the parser's reason.
  if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME); rc != CURLUE_OK)
    return fail(curl_url_strerror(rc));
  Target t;
  t.scheme = text::to_lower_ascii(part(u.get(), CURLUPART_SCHEME).value_or(""));
  t.host = text::to_lower_ascii(part(u.get(), CURLUPART_HOST).value_or(""));
  t.url = part(u.get(), CURLUPART_URL).value_or(text);
  if (t.scheme == "http" || t.scheme == "https") {
    // The flag makes the parser supply the scheme's usual port when the URL has none: https
    // without a port gives 443, and a written 8080 stays 8080.
    auto port = part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    t.port = port ? static_cast<std::uint16_t>(std::stoi(*port)) : (t.scheme == "http" ? 80 : 443);
  }
  return t;
}

// Resolvers take an IPv6 literal without brackets, while URLs and messages carry it with them.
// Other hosts pass through unchanged.
std::string unbracketed(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return std::string(host.substr(1, host.size() - 2));
  return std::string(host);
}

// The connect-to entry that sends every request of the call's client to
// `address` (or to the test's loopback fake in its place).
std::string pinned(const std::string& address, std::uint16_t port) {
  if (auto pages = hosts::web().pages) {
    const std::string_view rest = std::string_view(*pages).substr(std::string_view("http://").size());
    return fmt::format("::{}", rest);
  }
  // The two empty fields at the front match any host and port of the request. An IPv6 address
  // needs brackets, or its own colons would be read as separators: 2001:db8::5 with port 443
  // becomes ::[2001:db8::5]:443.
  const bool v6 = address.find(':') != std::string::npos;
  return v6 ? fmt::format("::[{}]:{}", address, port) : fmt::format("::{}:{}", address, port);
}

// ---- bodies ----

std::optional<std::string> charset_of(std::string_view content_type) {
  // Lower-casing ASCII keeps the length, so the position found in the copy also holds in the
  // original. For `text/html; Charset="ISO-8859-1"; x=1` the value is cut at the semicolon,
  // trimmed and unquoted to ISO-8859-1.
  const std::string lower = text::to_lower_ascii(content_type);
  auto at = lower.find("charset=");
  if (at == std::string::npos) return std::nullopt;
  std::string_view v = std::string_view(content_type).substr(at + 8);
  if (auto end = v.find(';'); end != std::string_view::npos) v = v.substr(0, end);
  v = text::trim(v);
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  if (v.empty()) return std::nullopt;
  return std::string(v);
}

// The body as text by its character set; UTF-8 when it names none or one
// this machine does not know. Undecodable bytes become U+FFFD.
std::string decode(std::string_view body, const std::optional<std::string>& charset) {
  const std::string cs = charset ? text::to_lower_ascii(*charset) : std::string();
  // The common case needs no converter; to_valid_utf8 alone repairs bad bytes.
  if (cs.empty() || cs == "utf-8" || cs == "utf8") return text::to_valid_utf8(body);
  UErrorCode status = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(cs.c_str(), &status);
  if (U_FAILURE(status) || conv == nullptr) return text::to_valid_utf8(body);
  // Three output bytes for each input byte, plus a small reserve. If a conversion needed more, ICU
  // would report an overflow and the body would be read as UTF-8 below.
  std::string out(body.size() * 3 + 16, '\0');
  status = U_ZERO_ERROR;
  UConverter* utf8 = ucnv_open("UTF-8", &status);
  if (U_FAILURE(status)) {
    ucnv_close(conv);
    return text::to_valid_utf8(body);
  }
  const char* src = body.data();
  char* dst = out.data();
  // ICU calls do nothing when handed a status that already holds a failure, so it is reset before
  // each use.
  status = U_ZERO_ERROR;
  // The whole body goes through in one call, with reset and flush both true, because no pivot
  // buffer is passed to carry state between calls. It moves dst forward, and the distance from the
  // start is the real length used for the resize.
  ucnv_convertEx(utf8, conv, &dst, out.data() + out.size(), &src, body.data() + body.size(), nullptr, nullptr,
                 nullptr, nullptr, true, true, &status);
  ucnv_close(conv);
  ucnv_close(utf8);
  if (U_FAILURE(status)) return text::to_valid_utf8(body);
  out.resize(static_cast<std::size_t>(dst - out.data()));
  return text::to_valid_utf8(out);
}

// The redirect target goes straight into a sentence for the model, so control characters and bytes
// above ASCII rule it out. fetch_url then says "somewhere else".
bool printable_location(std::string_view v) {
  return std::all_of(v.begin(), v.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 0x20 && u <= 0x7E) || u == '\t';
  });
}

// ---- markup ----

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `needle` is lower-case ASCII.
bool starts_ci(std::string_view s, std::size_t at, std::string_view needle) {
  // Needs `at` to be no larger than s.size(), since the unsigned subtraction would wrap round
  // otherwise. At the very end the rest is 0 and the answer is false.
  if (s.size() - at < needle.size()) return false;
  for (std::size_t k = 0; k < needle.size(); ++k)
    if (lower(s[at + k]) != needle[k]) return false;
  return true;
}

// Jumps between exact matches of the first byte and compares the rest without regard to case. The
// needle therefore has to be non-empty and start with a character that has no case; the callers'
// needles start with '<'.
std::size_t find_ci(std::string_view s, std::size_t from, std::string_view needle) {
  while (from < s.size()) {
    const void* hit = std::memchr(s.data() + from, needle[0], s.size() - from);
    if (hit == nullptr) return std::string_view::npos;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - s.data());
    if (starts_ci(s, at, needle)) return at;
    from = at + 1;
  }
  return std::string_view::npos;
}

// Skips a block that starts at `at` with `open` up to just after `close`.
bool skip_block(std::string_view s, std::size_t& at, std::string_view open, std::string_view close,
                std::string& out) {
  // Compares only the opening letters, so a tag with attributes matches too. Nothing moves and
  // nothing is written when it does not match.
  if (!starts_ci(s, at, open)) return false;
  const std::size_t end = find_ci(s, at, close);
  // A block that is not closed swallows the rest of the page, so script text does not end up in
  // the answer. The space written next keeps the words on either side apart.
  at = end == std::string_view::npos ? s.size() : end + close.size();
  out += ' ';
  return true;
}

std::string single_spaced(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::string_view word : text::split_whitespace(text)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

// The road without a search key: the Claude tool runs with web search allowed and its shell and
// file tools denied, in the temporary directory and not in the founder's folder. Its answer is
// passed on as one text without a source list.
Outcome cli_search(const std::string& query, std::stop_token stop) {
  std::error_code ec;
  auto tmp = std::filesystem::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  const std::vector<std::string> args = {"-p",
                                         fmt::format("{}\n\n{}", kSearchPrompt, query),
                                         "--allowed-tools",
                                         "WebSearch",
                                         "--disallowed-tools",
                                         "Bash",
                                         "Read",
                                         "Write",
                                         "Edit",
                                         "Glob",
                                         "Grep"};
  const ClaudeRun run = run_claude(args, tmp, stop);
  // Tested first so that running out of time gets its own sentence and does not fall through to
  // the general failure below.
  if (run.status.timed_out) return Outcome::err(fmt::format(kSearchTimedOut, kClaudeSeconds));
  if (run.not_started) return Outcome::err(fmt::format(kCannotStartClaude, *run.not_started));
  if (!run.status.success()) {
    // At most 200 code points of the error output, so a long trace does not fill the answer. If
    // nothing was printed and the run was stopped, the status description takes its place.
    std::string detail(text::trim(text::take_code_points(run.err, 200)));
    if (detail.empty() && run.status.stopped) detail = run.status.describe();
    return Outcome::err(fmt::format(kSearchFailed, detail));
  }
  if (run.out.empty()) return Outcome::err(kSearchNothing);
  return Outcome::done(run.out, fmt::format(kSearchedWebCli, query));
}

}  // namespace

// Expects a numeric address and looks nothing up; text that is not one gives false. IPv4 is tried
// first, and ntohl turns its network order into the host order private4 needs.
bool is_private(std::string_view address) {
  const std::string a(address);
  in_addr v4addr{};
  if (inet_pton(AF_INET, a.c_str(), &v4addr) == 1) return private4(ntohl(v4addr.s_addr));
  in6_addr v6addr{};
  if (inet_pton(AF_INET6, a.c_str(), &v6addr) == 1) {
    std::array<std::uint8_t, 16> b{};
    std::memcpy(b.data(), v6addr.s6_addr, 16);
    return private6(b);
  }
  return false;
}

// One pass with a single flag for being inside a tag. Each '>' leaves a space, so
// "<p>Hi</p><b>you</b>" does not become "Hiyou"; single_spaced then folds the extra blanks into
// "Hi you". Entities such as &amp; are left as they stand.
std::string strip_markup(std::string_view page) {
  std::string out;
  out.reserve(page.size() / 2);
  bool in_tag = false;
  std::size_t i = 0;
  const std::size_t n = page.size();
  while (i < n) {
    if (!in_tag) {
      // Has to run before the '<' is handled as an ordinary tag, since that would drop only the
      // tag and keep the script as text. The style test follows at the new position, which may
      // already be the end of the page.
      skip_block(page, i, "<script", "</script>", out);
      skip_block(page, i, "<style", "</style>", out);
      if (i >= n) break;
      // Plain text up to the next sign, in one piece.
      const char* start = page.data() + i;
      // Finds the nearer of the two signs and copies everything before it in one piece. If a sign
      // stands right here the piece is empty, and the code below deals with that one character.
      const void* sign = std::memchr(start, '<', n - i);
      const void* close = std::memchr(start, '>', n - i);
      const char* stop_at = page.data() + n;
      if (sign != nullptr) stop_at = static_cast<const char*>(sign);
      if (close != nullptr && static_cast<const char*>(close) < stop_at) stop_at = static_cast<const char*>(close);
      if (stop_at > start) {
        out.append(start, static_cast<std::size_t>(stop_at - start));
        i += static_cast<std::size_t>(stop_at - start);
        continue;
      }
    }
    const char c = page[i];
    if (c == '<') {
      in_tag = true;
    } else if (c == '>') {
      in_tag = false;
      out += ' ';
    } else if (!in_tag) {
      out += c;
    } else {
      // Inside a tag: jump to the next '>' (a '<' changes nothing there).
      const void* close = std::memchr(page.data() + i, '>', n - i);
      // Moves to the '>' without stepping over it, so the next round closes the tag and writes the
      // space. A tag that never closes ends the text here.
      i = close == nullptr ? n : static_cast<std::size_t>(static_cast<const char*>(close) - page.data());
      continue;
    }
    ++i;
  }
  return single_spaced(out);
}

// Reads the page before its markup is stripped. The search for '>' allows attributes: `<title
// lang="en"> My  Page </title>` gives "My Page". A missing, unclosed or blank title gives none,
// and fetch_url then shows the host.
std::optional<std::string> page_title(std::string_view page) {
  const std::size_t open = find_ci(page, 0, "<title");
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t gt = page.find('>', open);
  if (gt == std::string_view::npos) return std::nullopt;
  const std::size_t close = find_ci(page, gt + 1, "</title>");
  if (close == std::string_view::npos) return std::nullopt;
  std::string title = single_spaced(page.substr(gt + 1, close - gt - 1));
  if (title.empty()) return std::nullopt;
  return std::string(text::take_code_points(title, kTitleChars));
}

Result<std::vector<std::string>> system_resolve(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // One socket type, because getaddrinfo would otherwise list the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) return fail(gai_strerror(rc));
  std::vector<std::string> out;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    char buf[INET6_ADDRSTRLEN] = {};
    const void* where = a->ai_family == AF_INET ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr)
                        : a->ai_family == AF_INET6
                            ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr)
                            : nullptr;
    if (where == nullptr || inet_ntop(a->ai_family, where, buf, sizeof buf) == nullptr) continue;
    // Drops repeats but keeps the system's order, which matters because fetch_url connects to the
    // first entry. The list may end up empty without an error.
    if (std::find(out.begin(), out.end(), buf) == out.end()) out.emplace_back(buf);
  }
  freeaddrinfo(found);
  return out;
}

ScopedResolver::ScopedResolver(Resolver r) {
  // Swaps under the lock and keeps the old resolver for the destructor. Nested scopes have to end
  // in reverse order, or an outer one's resolver would come back. Lookups already running keep the
  // copy they started with.
  std::lock_guard lock(resolver_mu());
  previous_ = std::exchange(resolver_cell(), std::move(r));
}
ScopedResolver::~ScopedResolver() {
  std::lock_guard lock(resolver_mu());
  resolver_cell() = std::move(previous_);
}

Outcome search_web(const text::Json& arguments, std::stop_token stop) {
  const std::string query(text::trim(args::text(arguments, "query")));
  if (query.empty()) return Outcome::err(kSearchWebNeedsQuery);
  // The key alone picks the road. If a search with a key fails, its error is returned and the
  // command-line tool is not tried.
  if (!websearch::have_key()) return cli_search(query, std::move(stop));
  auto hits = websearch::search(query, stop);
  if (!hits) return Outcome::err(hits.error());
  std::vector<Source> sources;
  for (const auto& h : *hits)
    sources.push_back({"web", h.url, text::trim(h.title).empty() ? h.url : h.title, std::nullopt});
  return Outcome::done(websearch::render(query, *hits),
                       fmt::format(kSearchedWeb, query, hits->size(), hits->size() == 1 ? "" : "s"),
                       std::move(sources));
}

// The order of steps matters: parse, test the scheme, resolve, test the addresses, and only then
// connect. Up to the request nothing is sent to the host itself, and each failure has its own
// sentence.
Outcome fetch_url(const text::Json& arguments, std::stop_token stop) {
  const std::string given = args::text(arguments, "url");
  const std::string trimmed(text::trim(given));
  auto target = parse_target(trimmed);
  if (!target) return Outcome::err(fmt::format(kNotAUrl, given, target.error()));
  if (target->scheme != "http" && target->scheme != "https") return Outcome::err(fmt::format(kNotWeb, target->scheme));
  const std::string& host = target->host;

  // Resolves without brackets, while the messages below show the host as it stands in the URL.
  const Lookup found = look_up(unbracketed(host), target->port, stop);
  if (found.kind == Lookup::Kind::did_not_run) return Outcome::err(fmt::format(kCannotResolve, host));
  if (found.kind == Lookup::Kind::error) return Outcome::err(fmt::format(kCannotResolveWhy, host, found.error));
  if (found.addresses.empty()) return Outcome::err(fmt::format(kResolvedToNothing, host));
  // One private address is enough to refuse the host, even if the others are public, because the
  // decision covers the whole answer and not just the entry used.
  if (std::any_of(found.addresses.begin(), found.addresses.end(), [](const std::string& a) { return is_private(a); }))
    return Outcome::err(fmt::format(kPrivate, host));

  net::Options options{.total_timeout = kPageTotal};
  // Connects to an address that was just tested. A second lookup at connection time could give a
  // different answer, and the test above would then say nothing about where the request goes.
  options.connect_to = {pinned(found.addresses.front(), target->port)};
  // A proxy would make the connection itself, so the pinned address would no longer decide where
  // the request ends up.
  options.no_proxy = true;
  auto client = net::Client::build(options);
  if (!client) return Outcome::err(client.error().message);
  auto response = client->send(net::Request::get(target->url).header("User-Agent", "Ovel Desktop"), stop);
  if (!response) return Outcome::err(fmt::format(kCannotReachPage, host, response.error().message));

  const int status = response->status();
  // A redirect is reported as a normal result and not followed here. If the model wants the target
  // it calls fetch_url again, and the new host goes through the same address test.
  if (status >= 300 && status <= 399) {
    auto location = response->headers().get("location");
    const std::string where =
        location && printable_location(*location) ? std::string(*location) : std::string(kSomewhereElse);
    response->close();
    return Outcome::done(fmt::format(kRedirects, host, where), fmt::format(kRedirectSummary, host));
  }
  if (!net::is_success(status)) return Outcome::err(fmt::format(kAnswered, host, net::status_line(status)));

  // The limit is given to the read itself, so a larger body is an error and not a page silently
  // cut short. Only the shortening further down marks its cut.
  auto body = response->text(kMaxBody);
  if (!body && body.error().too_large()) return Outcome::err(fmt::format(kCannotReadPage, host, kTooLarge));
  if (!body) return Outcome::err(fmt::format(kCannotReadPage, host, body.error().message));

  // Without a content type the charset is none and the body is read as UTF-8. The decoded page is
  // kept, because the title has to be found in it after the plain text has been made.
  const std::string page =
      decode(*body, charset_of(response->headers().get("content-type").value_or(std::string_view())));
  std::string plain = strip_markup(page);
  if (plain.empty()) return Outcome::err(fmt::format(kNothingReadable, host));
  // Counts and cuts by code points, so no character is split in the middle. The note about the cut
  // comes on top, which makes a shortened answer slightly longer than kPageChars.
  if (text::code_points(plain) > kPageChars) plain = std::string(text::take_code_points(plain, kPageChars)) + std::string(kTruncated);
  return Outcome::done(std::move(plain), fmt::format(kReadPage, host),
                       {Source{"web", trimmed, page_title(page).value_or(host), std::nullopt}});
}

}  // namespace ovel::tools
