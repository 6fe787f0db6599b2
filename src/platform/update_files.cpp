// The two steps of an installation that decide whether a download becomes
// the program: the minisign signature check (OpenSSL's Ed25519 and
// BLAKE2b-512) and the replacement of the executable on disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "platform/update.h"
#include "text/codec.h"
#include "text/unicode.h"

namespace ovel::platform {
namespace {

constexpr std::size_t kKeyIdBytes = 8;
constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kSigBytes = 64;
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

Status refused(std::string_view why) { return fail(fmt::format("bad signature: {}", why)); }

// The lines of a text, each without its line end ("\n" or "\r\n").
std::vector<std::string_view> lines_of(std::string_view s) {
  std::vector<std::string_view> out;
  while (!s.empty()) {
    auto end = s.find('\n');
    std::string_view line = s.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    s.remove_prefix(end + 1);
  }
  return out;
}

bool ed25519_verifies(std::string_view key, std::string_view sig, std::string_view message) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                                  key.size()),
      &EVP_PKEY_free);
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

std::optional<std::string> blake2b512(std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(data.data(), data.size(), out, &n, EVP_blake2b512(), nullptr) != 1) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(out), n);
}

std::string system_words() { return std::strerror(errno); }

}  // namespace

Status verify_signature(std::string_view file, std::string_view signature, std::string_view pubkey_base64) {
  // The key: base64 of "untrusted comment: …\n" and the base64 of
  // "Ed" + key id + public key.
  auto key_file = text::base64_decode(text::trim(pubkey_base64));
  if (!key_file) return refused("the update key is not base64");
  auto key_lines = lines_of(*key_file);
  if (key_lines.size() < 2) return refused("the update key is not a minisign public key");
  auto key = text::base64_decode(key_lines[1]);
  if (!key || key->size() != 2 + kKeyIdBytes + kKeyBytes || !key->starts_with("Ed"))
    return refused("the update key is not a minisign public key");

  // The signature file: an untrusted comment, "Ed"/"ED" + key id + signature,
  // the trusted comment, and the global signature over signature + comment.
  auto sig_lines = lines_of(signature);
  if (sig_lines.size() < 4 || !sig_lines[2].starts_with(kTrustedPrefix))
    return refused("the signature is not a minisign signature file");
  auto sig = text::base64_decode(sig_lines[1]);
  auto global = text::base64_decode(sig_lines[3]);
  if (!sig || sig->size() != 2 + kKeyIdBytes + kSigBytes || !global || global->size() != kSigBytes)
    return refused("the signature is not a minisign signature file");
  const std::string_view alg = std::string_view(*sig).substr(0, 2);
  if (alg != "Ed" && alg != "ED") return refused(fmt::format("unknown signature algorithm `{}`", alg));
  if (std::string_view(*sig).substr(2, kKeyIdBytes) != std::string_view(*key).substr(2, kKeyIdBytes))
    return refused("the signature was made with another key");

  const std::string_view public_key = std::string_view(*key).substr(2 + kKeyIdBytes);
  const std::string_view file_sig = std::string_view(*sig).substr(2 + kKeyIdBytes);
  std::string message(file);
  if (alg == "ED") {
    auto digest = blake2b512(file);
    if (!digest) return refused("BLAKE2b-512 is not available");
    message = std::move(*digest);
  }
  if (!ed25519_verifies(public_key, file_sig, message)) return refused("the signature does not verify");
  const std::string signed_comment =
      std::string(file_sig) + std::string(sig_lines[2].substr(kTrustedPrefix.size()));
  if (!ed25519_verifies(public_key, *global, signed_comment))
    return refused("the trusted comment's signature does not verify");
  return {};
}

Status replace_file(const std::filesystem::path& target, std::string_view bytes) {
  const std::filesystem::path dir = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  const std::filesystem::path temp = dir / fmt::format(".{}.update-{}", target.filename().string(), text::random_hex(6));
  auto failed = [&](std::string_view step) {
    const std::string words = system_words();
    ::unlink(temp.c_str());
    return fail(fmt::format("could not {} {}: {}", step, target.string(), words));
  };
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
  if (fd < 0) return fail(fmt::format("could not write the new version beside {}: {}", target.string(), system_words()));
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) ::close(fd);
    }
  } closer{fd};
  // The umask must not take the execute bits away.
  if (::fchmod(fd, 0755) != 0) return failed("set the mode of the new version of");
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed("write the new version of");
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return failed("write the new version of");
  closer.fd = -1;
  if (::close(fd) != 0) return failed("write the new version of");
  if (::rename(temp.c_str(), target.c_str()) != 0) return failed("replace");
  // The rename itself reaches the disk with the folder.
  if (const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); d >= 0) {
    (void)::fsync(d);
    ::close(d);
  }
  return {};
}

}  // namespace ovel::platform
