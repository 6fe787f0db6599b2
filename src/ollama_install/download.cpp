// The archive's source and its download (see download.h).
#include "ollama_install/download.h"

#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

#include "debuglog/send.h"
#include "net/client.h"
#include "net/status.h"
#include "ollama/server.h"
#include "ollama/shared.h"
#include "ollama_install/sentences.h"
#include "text/codec.h"
#include "text/size.h"

namespace ovel::ollama {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An incremental SHA-256 over OpenSSL's digest context.
class Hasher {
 public:
  Hasher() : ctx_(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
    if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1)
      throw std::runtime_error("SHA-256 is not available");
  }
  void add(std::string_view bytes) { EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size()); }
  // Finishes the digest, so it is called once, after the last add().
  std::string hex() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx_.get(), out, &len);
    return text::hex(std::span<const std::uint8_t>(out, len));
  }

 private:
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx_;
};

Result<net::Client> download_client(bool loopback_too) {
  net::Options o;
  o.connect_timeout = 15s;
  o.read_timeout = 120s;
  o.follow_redirects = true;
  o.redirect_targets = loopback_too ? net::Options::RedirectTargets::https_or_loopback
                                    : net::Options::RedirectTargets::https;
  auto c = net::Client::build(o);
  if (!c) return ovel::fail(fmt::format(fmt::runtime(sentence::kCouldNotDownload), c.error().message));
  return std::move(*c);
}

std::optional<std::uint64_t> content_length(const net::Response& r) {
  auto v = r.headers().get("Content-Length");
  if (!v) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : *v) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // An empty value passes the loop with n at 0; it counts as no length, not as a declared length
  // of 0.
  return v->empty() ? std::nullopt : std::optional(n);
}

}  // namespace

std::string archive_name(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  const auto scheme = url.find("://");
  if (scheme != std::string_view::npos) {
    url.remove_prefix(scheme + 3);
    const auto path = url.find('/');
    // An address with no path gives an empty name and so the fallback; otherwise the host itself
    // would become the file name.
    url = path == std::string_view::npos ? std::string_view() : url.substr(path);
  }
  const auto slash = url.rfind('/');
  const std::string name = text::percent_decode(slash == std::string_view::npos ? url : url.substr(slash + 1));
  // Tested after decoding, because "%2e%2e" or "a%2Fb" only then shows as ".." or a path. The name
  // is joined to the cache folder, and such a one could lead out of it.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos)
    return "ollama-download";
  return name;
}

// Failures are returned with ovel::fail; a plain fail here would be ollama::fail, which logs and
// writes the shared record. So a failure after set_work leaves "downloading" in place until the
// caller changes it.
Result<Downloaded> download(const Source& src, const fs::path& cache, std::stop_token stop, std::uint64_t most) {
  const bool loopback_too = source_is_a_tests();
  // Plain http passes only for a test's source on this machine. A refused address returns before
  // the shared record is touched.
  if (!src.url.starts_with("https://") && !(loopback_too && src.url.starts_with("http://") && is_loopback(src.url)))
    return ovel::fail(fmt::format(fmt::runtime(sentence::kNotHttps), src.url));
  const fs::path archive = cache / archive_name(src.url);
  set_work(Phase::downloading, 0);

  auto client = download_client(loopback_too);
  if (!client) return ovel::fail(std::move(client.error()));
  auto response = debuglog::send_logged(*client, net::Request::get(src.url), stop);
  if (!response) return ovel::fail(fmt::format(fmt::runtime(sentence::kCouldNotDownload), response.error().message));
  if (!response->ok())
    return ovel::fail(fmt::format(fmt::runtime(sentence::kServerSaid), net::status_line(response->status())));
  const auto total = content_length(*response);

  // Opened only after a 2xx answer, so a refused or failed request leaves an earlier archive as it
  // was.
  std::ofstream out(archive, std::ios::binary | std::ios::trunc);
  if (!out) return ovel::fail(std::error_code(errno, std::generic_category()).message());
  Hasher hash;
  std::uint64_t done = 0;
  bool wrote = true;
  bool over = false;
  auto read = response->each([&](std::string_view piece) {
    // Tested before writing, so the file never grows past the limit: with most 100 and done 90, a
    // piece of 10 is kept and one of 20 is dropped whole.
    if (done + piece.size() > most) {
      over = true;
      return false;
    }
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    if (!out) {
      wrote = false;
      return false;
    }
    // Hash and count advance only after the stream took the piece, so both cover the same bytes.
    hash.add(piece);
    done += piece.size();
    set_work(Phase::downloading, done, total);
    return true;
  });
  // The two flags are looked at before read, so an end that the callback itself asked for gets its
  // own sentence, not the one for a broken connection.
  if (!wrote) return ovel::fail(std::error_code(errno, std::generic_category()).message());
  if (over) return ovel::fail(fmt::format(fmt::runtime(sentence::kTooLarge), text::size_text(most)));
  if (!read) {
    // The client reports a body shorter than its declared length as a
    // failed read; that is a download that ended early.
    if (total && done < *total && !read.error().cancelled() && !read.error().timed_out())
      return ovel::fail(std::string(sentence::kEndedEarly));
    return ovel::fail(fmt::format(fmt::runtime(sentence::kCutOff), read.error().message));
  }
  // The stream buffers, so a full disk may show only here, after each write seemed to succeed.
  out.flush();
  if (!out) return ovel::fail(std::error_code(errno, std::generic_category()).message());
  // Catches a body that ended without a read error yet differs from its declared length, such as
  // 900 bytes of 1000.
  if (total && done != *total) return ovel::fail(std::string(sentence::kEndedEarly));
  // The digest is not compared with src.sha256 here; that is left to the caller, who must allow
  // for src.sha256 being in either case.
  return Downloaded{archive, hash.hex()};
}

}  // namespace ovel::ollama
