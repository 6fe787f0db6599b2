// The Linux self-update facility: the manifest check, the download, and the
// hand-over to the signature check and the replacement on disk
// (update_files.cpp).
#include "platform/update.h"

#include <cctype>
#include <charconv>

#include <fmt/format.h>

#include "hosts/hosts.h"
#include "net/body_limits.h"
#include "net/client.h"
#include "net/status.h"
#include "text/json_record.h"
#include "text/size.h"

namespace ovel::platform {
namespace {

// The manifest's 200 answer. `pub_date` is kept as given (any JSON value):
// only a text is shown.
struct Manifest {
  std::string version;
  std::optional<std::string> notes;
  text::Json pub_date;
  std::string url;
  std::string signature;
};

constexpr auto json_shape(text::Tag<Manifest>) {
  using M = Manifest;
  return text::shape<M>("Manifest", text::member("version", &M::version), text::member("notes", &M::notes),
                        text::member("pub_date", &M::pub_date).or_default(), text::member("url", &M::url),
                        text::member("signature", &M::signature))
      .reading_only();
}

// https anywhere; plain http only to a loopback origin, and only when allowed.
Status check_address(std::string_view url, bool allow_loopback, std::string_view what) {
  if (url.starts_with("https://") && url.size() > 8) return {};
  if (allow_loopback && url.starts_with("http://")) {
    const auto path = url.find('/', 7);
    if (hosts::is_loopback_origin(url.substr(0, path))) return {};
  }
  return fail(fmt::format("the {} address is not https: {}", what, url));
}

// Content-Length as a plain number, else none.
std::optional<std::uint64_t> plain_length(const net::Headers& headers) {
  auto v = headers.get("Content-Length");
  if (!v || v->empty()) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
  // The whole value must be digits: "12x" stops early and is refused, and a number past 64 bits
  // sets `ec`. Without a length, install() relies on its running count alone to hold the ceiling.
  if (ec != std::errc() || end != v->data() + v->size()) return std::nullopt;
  return n;
}

// A download past the settings' ceiling, as it ended: its announced size
// and the ceiling; the ceiling. No word that updater::human takes for a
// signature, the disk or the network.
constexpr std::string_view kAnnouncedTooLarge =
    "The update is {}, more than the {} Ovel takes for one, so Ovel did not download it. Nothing was installed.";
constexpr std::string_view kWentPast = "The update's download went past {} without ending, so Ovel stopped it. "
                                       "Nothing was installed.";

std::string transport(const net::Error& e, std::string_view what) {
  return fmt::format("{} failed: {}", what, e.message);
}

// check() stores the offer it found, and install() takes the address and signature from that
// stored offer, not from its caller. So a check() that offered something must come first, on the
// same object.
class LinuxChecker final : public updater::Checker {
 public:
  LinuxChecker(const UpdaterSettings& settings, net::Client manifest, net::Client download)
      : settings_(settings), manifest_(std::move(manifest)), download_(std::move(download)) {}

  Result<std::optional<updater::Update>> check() override {
    const std::string url = manifest_url(settings_.endpoint, settings_.version);
    auto reply = manifest_.fetch(net::Request::get(url).header("Accept", "application/json"), net::kMaxListBody);
    if (!reply) return fail(transport(reply.error(), "the update check"));
    if (reply->status == 204) return std::nullopt;
    if (reply->status != 200)
      return fail(fmt::format("the update server answered {}", net::status_line(reply->status)));
    auto offer = read_manifest(reply->body, settings_.version, settings_.allow_loopback);
    if (!offer) return fail(std::move(offer.error()));
    if (!*offer) return std::nullopt;
    // The whole offer is copied before its update is moved out below. The other way round,
    // `offered_` would keep a moved-from version, which install() compares.
    offered_ = **offer;
    return std::move((*offer)->update);
  }

  Status install(const updater::Update& update,
                 const std::function<void(std::size_t, std::optional<std::uint64_t>)>& on_chunk,
                 const std::function<void()>& on_downloaded) override {
    if (!offered_ || offered_->update.version != update.version)
      return fail("this update was not offered by the last check");
    auto response = download_.send(net::Request::get(offered_->url).header("Accept", "application/octet-stream"));
    if (!response) return fail(transport(response.error(), "the download"));
    if (!response->ok())
      return fail(fmt::format("Download request failed with status: {}", net::status_line(response->status())));
    const auto total = plain_length(response->headers());
    const std::uint64_t most = settings_.max_download;
    // A size equal to the ceiling is accepted. The test comes before the new file is created, so a
    // refusal here touches no disk.
    if (total && *total > most) return fail(fmt::format(kAnnouncedTooLarge, text::size_text(*total), text::size_text(most)));
    auto file = NewVersion::beside(settings_.target);
    if (!file) return fail(std::move(file.error()));
    // The callback can only answer stop or go on, so it leaves the reason for a stop in `over` or
    // `wrote`. From here on, a return before install() has renamed the file drops `file`, which
    // removes it.
    bool over = false;
    Status wrote;
    auto read = response->each([&](std::string_view piece) {
      // Tested before the write, so the file never grows past the ceiling. With a ceiling of 100
      // and 90 bytes written, a piece of 10 is taken and one of 11 ends the download.
      if (file->size() + piece.size() > most) {
        over = true;
        return false;
      }
      wrote = file->append(piece);
      if (!wrote) return false;
      on_chunk(piece.size(), total);
      return true;
    });
    // The callback's own reasons are looked at before the transport's result, so a stop made here
    // is reported as what it was, whatever each() returns for it.
    if (over) return fail(fmt::format(kWentPast, text::size_text(most)));
    if (!wrote) return wrote;
    if (!read) return fail(transport(read.error(), "the download"));
    // This tells the caller that the bytes have arrived, not that they have passed the signature
    // check, which can still fail below.
    on_downloaded();
    auto signature = Signature::read(offered_->signature, settings_.pubkey);
    if (!signature) return fail(std::move(signature.error()));
    // NewVersion::install() does not ask whether verify() ran. This order is what keeps an
    // unverified file from reaching the target.
    if (auto ok = file->verify(*signature); !ok) return ok;
    return file->install();
  }

 private:
  UpdaterSettings settings_;
  net::Client manifest_;
  net::Client download_;
  std::optional<Offer> offered_;
};

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  // The search goes on after the inserted text, so a value that holds a placeholder itself is not
  // expanded again. `from` must not be empty: it would match at every step and the loop would not
  // end.
  for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

// One part of a version: the numbers, then the pre-release identifiers.
struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  // These are views into the text given to parse_version(), which must outlive the Version. Empty
  // means a release.
  std::vector<std::string_view> pre;
};

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

std::optional<std::uint64_t> number(std::string_view s) {
  // "0" reads, "01" does not, and neither does a number past 64 bits.
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc()) return std::nullopt;
  return n;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (std::size_t at = 0;;) {
    const auto next = s.find(sep, at);
    // At the last piece `next` is npos, and substr() cuts the huge count to what is left. Empty
    // pieces are kept ("1..2" gives three), so the callers have to refuse them.
    out.push_back(s.substr(at, next - at));
    if (next == std::string_view::npos) return out;
    at = next + 1;
  }
}

std::optional<Version> parse_version(std::string_view text) {
  // The build metadata goes first because it may hold a dash: in "1.0.0+a-b" the dash would
  // otherwise be taken for the start of a pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);
  Version v;
  std::string_view core = text;
  // Only the first dash divides: "1.0.0-rc-1.2" has the core "1.0.0" and the identifiers "rc-1"
  // and "2". A dash with nothing after it gives one empty identifier, which is refused.
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    core = text.substr(0, dash);
    v.pre = split(text.substr(dash + 1), '.');
    for (auto id : v.pre) {
      if (id.empty()) return std::nullopt;
      if (!std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isalnum(c) != 0 || c == '-'; }))
        return std::nullopt;
      if (all_digits(id) && !number(id)) return std::nullopt;
    }
  }
  auto parts = split(core, '.');
  if (parts.size() != 3) return std::nullopt;
  auto a = number(parts[0]), b = number(parts[1]), c = number(parts[2]);
  if (!a || !b || !c) return std::nullopt;
  v.major = *a;
  v.minor = *b;
  v.patch = *c;
  return v;
}

int compare_ids(std::string_view a, std::string_view b) {
  const bool na = all_digits(a), nb = all_digits(b);
  if (na && nb) {
    // parse_version() has refused leading zeros, so the longer number is the larger: "9" sorts
    // below "10", which a plain text comparison would reverse.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  if (na != nb) return na ? -1 : 1;  // numeric identifiers sort first
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

std::string manifest_url(std::string_view endpoint, std::string_view version) {
  std::string url(endpoint);
  replace_all(url, "{{target}}", kUpdateTarget);
  replace_all(url, "{{arch}}", kUpdateArch);
  replace_all(url, "{{current_version}}", version);
  return url;
}

Result<std::optional<Offer>> read_manifest(std::string_view body, std::string_view running, bool allow_loopback) {
  auto m = text::read_json<Manifest>(body);
  if (!m) return fail(fmt::format("the update manifest does not read: {}", m.error()));
  auto order = compare_versions(m->version, running);
  if (!order) return fail(fmt::format("the update manifest names a version that does not read: `{}`", m->version));
  // An equal or older version ends here, before its address is looked at, so a bad address is an
  // error only in a manifest that offers something newer.
  if (*order <= 0) return std::nullopt;
  if (auto ok = check_address(m->url, allow_loopback, "download"); !ok) return fail(ok.error());
  // The body is parsed a second time to hand on the JSON as the server sent it, with members that
  // Manifest does not name.
  text::Json raw = text::parse_json(body).value_or(text::Json());
  return Offer{updater::Update{m->version, m->notes.value_or(""), std::move(raw)}, std::move(m->url),
               std::move(m->signature)};
}

// For 1.2.0-rc.2 against 1.2.0-rc.10 the three numbers are equal, "rc" equals "rc", and "2" is
// shorter than "10", so the answer is -1.
std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  auto x = parse_version(a), y = parse_version(b);
  if (!x || !y) return std::nullopt;
  for (auto [p, q] : {std::pair{x->major, y->major}, {x->minor, y->minor}, {x->patch, y->patch}})
    if (p != q) return p < q ? -1 : 1;
  // A pre-release sorts below its release.
  if (x->pre.empty() || y->pre.empty()) return x->pre.empty() == y->pre.empty() ? 0 : (x->pre.empty() ? 1 : -1);
  for (std::size_t i = 0; i < std::min(x->pre.size(), y->pre.size()); ++i)
    if (int c = compare_ids(x->pre[i], y->pre[i]); c != 0) return c;
  // With all shared identifiers equal, the longer list wins: 1.0.0-alpha is below 1.0.0-alpha.1.
  if (x->pre.size() == y->pre.size()) return 0;
  return x->pre.size() < y->pre.size() ? -1 : 1;
}

Result<std::unique_ptr<updater::Checker>> Updater::checker(std::chrono::milliseconds timeout) {
  if (auto ok = check_address(settings_.endpoint, settings_.allow_loopback, "update manifest"); !ok)
    return fail(ok.error());
  if (settings_.pubkey.empty()) return fail("this build has no update key");
  if (settings_.target.empty()) return fail("the program's own path is not known");
  // check_address() sees only the address a request starts from, so both clients are told to hold
  // redirects to the same rule.
  const auto redirects =
      settings_.allow_loopback ? net::Options::RedirectTargets::https_or_loopback : net::Options::RedirectTargets::https;
  net::Options m{.connect_timeout = timeout, .total_timeout = timeout, .follow_redirects = true,
                 .redirect_targets = redirects};
  net::Options d{.connect_timeout = timeout, .read_timeout = timeout, .follow_redirects = true,
                 .redirect_targets = redirects};
  auto manifest = net::Client::build(m);
  if (!manifest) return fail(manifest.error().message);
  auto download = net::Client::build(d);
  if (!download) return fail(download.error().message);
  return std::make_unique<LinuxChecker>(settings_, std::move(*manifest), std::move(*download));
}

}  // namespace ovel::platform
