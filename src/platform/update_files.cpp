// The two steps of an installation that decide whether a download becomes
// the program: the minisign signature check (OpenSSL's Ed25519 and
// BLAKE2b-512) and the new version's file beside the executable, renamed
// over it once checked.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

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

// The prefix puts the word "signature" into each refusal, even one about the key or the digest, as
// the header promises.
std::unexpected<std::string> refused(std::string_view why) { return fail(fmt::format("bad signature: {}", why)); }

// The lines of a text, each without its line end ("\n" or "\r\n").
std::vector<std::string_view> lines_of(std::string_view s) {
  std::vector<std::string_view> out;
  while (!s.empty()) {
    auto end = s.find('\n');
    std::string_view line = s.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    // Without this break a last line with no line end would loop for ever: npos + 1 wraps to 0,
    // and nothing would be removed from `s`.
    if (end == std::string_view::npos) break;
    s.remove_prefix(end + 1);
  }
  return out;
}

// Ed25519 hashes internally, so no digest is named at the start, and OpenSSL takes the message in
// one call, not piece by piece. The caller therefore needs all of it addressable at once. Only a
// result of 1 counts as verified: a mismatch and an internal error both give false.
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

std::string system_words() { return std::strerror(errno); }

// BLAKE2b-512 taken piece by piece; no digest once OpenSSL failed.
class Blake2b {
 public:
  Blake2b() : ctx_(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
    if (ctx_ && EVP_DigestInit_ex(ctx_.get(), EVP_blake2b512(), nullptr) != 1) ctx_.reset();
  }
  void add(std::string_view bytes) {
    if (ctx_ && EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size()) != 1) ctx_.reset();
  }
  // Finalising ends the context, so this is called once, after the last add().
  std::optional<std::string> digest() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (!ctx_ || EVP_DigestFinal_ex(ctx_.get(), out, &n) != 1) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(out), n);
  }

 private:
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx_;
};

}  // namespace

// The header only declares this type, which keeps OpenSSL out of it. The constructor, move
// constructor and destructor of NewVersion need the full type for their unique_ptr, so they are
// defined below this point.
struct NewVersion::Digest {
  Blake2b hash;
};

Result<Signature> Signature::read(std::string_view signature, std::string_view pubkey_base64) {
  // The key: base64 of "untrusted comment: …\n" and the base64 of
  // "Ed" + key id + public key.
  auto key_file = text::base64_decode(text::trim(pubkey_base64));
  if (!key_file) return refused("the update key is not base64");
  auto key_lines = lines_of(*key_file);
  if (key_lines.size() < 2) return refused("the update key is not a minisign public key");
  auto key = text::base64_decode(key_lines[1]);
  // The decoded key is 2 + 8 + 32 = 42 bytes; the signature below is 2 + 8 + 64 = 74. The exact
  // sizes make the fixed offsets used further down valid.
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

  Signature out;
  out.prehashed_ = alg == "ED";
  out.public_key_ = key->substr(2 + kKeyIdBytes);
  out.file_sig_ = sig->substr(2 + kKeyIdBytes);
  // The global signature covers the comment's text without its prefix, so the prefix is cut off
  // here; lines_of() has already removed the line end.
  out.trusted_comment_ = std::string(sig_lines[2].substr(kTrustedPrefix.size()));
  out.global_ = std::move(*global);
  return out;
}

Status Signature::verifies(std::string_view signed_bytes) const {
  if (!ed25519_verifies(public_key_, file_sig_, signed_bytes)) return refused("the signature does not verify");
  // The signed message is the 64 raw signature bytes followed directly by the comment, which ties
  // the comment to this one signature.
  if (!ed25519_verifies(public_key_, global_, file_sig_ + trusted_comment_))
    return refused("the trusted comment's signature does not verify");
  return {};
}

Status verify_signature(std::string_view file, std::string_view signature, std::string_view pubkey_base64) {
  auto sig = Signature::read(signature, pubkey_base64);
  if (!sig) return fail(std::move(sig.error()));
  if (!sig->prehashed()) return sig->verifies(file);
  Blake2b hash;
  hash.add(file);
  auto digest = hash.digest();
  if (!digest) return refused("BLAKE2b-512 is not available");
  return sig->verifies(*digest);
}

NewVersion::NewVersion() : digest_(std::make_unique<Digest>()) {}

Result<NewVersion> NewVersion::beside(const std::filesystem::path& target) {
  NewVersion v;
  v.target_ = target;
  // A bare file name has an empty parent path, which open() could not use as a folder.
  v.dir_ = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  // The temporary file lies in the target's own folder because rename() cannot move a file from
  // one file system to another.
  v.temp_ = v.dir_ / fmt::format(".{}.update-{}", target.filename().string(), text::random_hex(6));
  // Only this user may read it until it has been checked.
  v.fd_ = ::open(v.temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (v.fd_ < 0)
    return fail(fmt::format("could not write the new version beside {}: {}", target.string(), system_words()));
  return v;
}

NewVersion::NewVersion(NewVersion&& o) noexcept
    : target_(std::move(o.target_)), dir_(std::move(o.dir_)), temp_(std::move(o.temp_)),
      fd_(std::exchange(o.fd_, -1)), size_(o.size_), digest_(std::move(o.digest_)) {
  // A moved-from path has no promised value, so it is cleared by hand. Otherwise the destructor of
  // the emptied object could unlink the file that the new owner is still writing; beside() itself
  // returns its result through such a move.
  o.temp_.clear();
}

NewVersion::~NewVersion() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

Status NewVersion::failed(std::string_view step) {
  // Taken first, because building the message may itself change errno.
  const std::string words = system_words();
  return fail(fmt::format("could not {} {}: {}", step, target_.string(), words));
}

Status NewVersion::append(std::string_view bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    // write() may take fewer bytes than asked, so the loop goes on from `done`, and a call
    // interrupted by a signal is simply repeated.
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed("write the new version of");
    done += static_cast<std::size_t>(n);
  }
  // The digest and the size advance only once the whole piece is written. After a failure part of
  // the piece may be on disk uncounted, so the object is then fit only to be dropped.
  digest_->hash.add(bytes);
  size_ += bytes.size();
  return {};
}

// The digest can be finalised only once, so this is called once, after the last append().
Status NewVersion::verify(const Signature& signature) {
  if (signature.prehashed()) {
    auto digest = digest_->hash.digest();
    if (!digest) return refused("BLAKE2b-512 is not available");
    return signature.verifies(*digest);
  }
  // The older form signs the file itself, which the check reads whole: from
  // the file's own pages, not from a copy in memory.
  if (size_ == 0) return signature.verifies({});
  void* mapped = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
  if (mapped == MAP_FAILED) return fail(fmt::format("could not read the new version back: {}", system_words()));
  Status verified = signature.verifies(std::string_view(static_cast<const char*>(mapped), size_));
  ::munmap(mapped, size_);
  return verified;
}

Status NewVersion::install() {
  // The umask must not take the execute bits away.
  if (::fchmod(fd_, 0755) != 0) return failed("set the mode of the new version of");
  // The contents must reach the disk before the rename does, or a crash could leave the target's
  // name on an incomplete file.
  if (::fsync(fd_) != 0) return failed("write the new version of");
  // `fd_` is given up before close(), because Linux releases the descriptor even when close()
  // reports an error. A second close in the destructor could hit a descriptor opened since by
  // another thread.
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return failed("write the new version of");
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return failed("replace");
  // The temporary name is gone now, so the destructor has nothing to remove. Until this point a
  // failure leaves `temp_` set and the file is unlinked.
  temp_.clear();
  // The rename itself reaches the disk with the folder.
  if (const int d = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); d >= 0) {
    (void)::fsync(d);
    ::close(d);
  }
  // A failure to open or sync the folder is not reported, since the new version is already in
  // place.
  return {};
}

// No signature is checked on this road: the bytes are installed as given.
Status replace_file(const std::filesystem::path& target, std::string_view bytes) {
  auto file = NewVersion::beside(target);
  if (!file) return fail(std::move(file.error()));
  if (auto wrote = file->append(bytes); !wrote) return wrote;
  return file->install();
}

}  // namespace ovel::platform
