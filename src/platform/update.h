// Self-update on Linux: the facility the update commands drive.
//
// The manifest address names this build ("{{target}}" linux, "{{arch}}" the
// build's architecture, "{{current_version}}" the running version). The
// server answers 204 when nothing is newer, else 200 with the JSON object
// {"version", "notes", "pub_date", "url", "signature"}: `version` a
// semantic version, offered only when it takes precedence over the running
// one; `url` the program's new executable (https; loopback origins only
// where the settings allow them, for tests); `signature` the text of a
// minisign signature file over it.
//
// Installing writes the download beside the target as it arrives
// (NewVersion), no larger than the settings' ceiling, verifies the
// signature against the configured key, and only then renames it over the
// target: the running process keeps its image, and a failure at any step
// leaves the old file in place and no temporary one behind.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "text/result.h"
#include "updater/updater.h"

namespace ovel::platform {

// What this build calls its system and its processor in the manifest path.
inline constexpr std::string_view kUpdateTarget = "linux";
#if defined(__x86_64__)
inline constexpr std::string_view kUpdateArch = "x86_64";
#elif defined(__aarch64__)
inline constexpr std::string_view kUpdateArch = "aarch64";
#else
inline constexpr std::string_view kUpdateArch = "unknown";
#endif

// Far above any build of the program (a few hundred MiB with its debug
// information).
inline constexpr std::uint64_t kMaxDownload = std::uint64_t{1} << 30;

struct UpdaterSettings {
  // The manifest address with its three placeholders.
  std::string endpoint;
  // The minisign public key file, base64 (as the configuration holds it).
  std::string pubkey;
  // The file an update replaces: the running executable.
  std::filesystem::path target;
  // The running version.
  std::string version;
  // Whether the manifest and the download may be plain http on this machine
  // (127.0.0.1, NAME.localhost): the test override only.
  bool allow_loopback = false;
  // The most a download may be. Past it the download is stopped and nothing
  // is installed: an address that streams without end, or one that offers a
  // file no build of the program comes near, fills neither the disk nor the
  // memory.
  std::uint64_t max_download = kMaxDownload;
};

class Updater final : public updater::Facility {
 public:
  explicit Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}
  // Fails when the endpoint or the key does not read, or a client cannot be
  // built. The manifest request is bounded by `timeout` as a whole; the
  // download by `timeout` for connecting and `timeout` of silence between
  // pieces, so a large file on a slow link still arrives.
  [[nodiscard]] Result<std::unique_ptr<updater::Checker>> checker(std::chrono::milliseconds timeout) override;

 private:
  UpdaterSettings settings_;
};

// The endpoint with its placeholders filled.
std::string manifest_url(std::string_view endpoint, std::string_view version);

// What a manifest offers: the update as the window is told of it, and the
// download address and signature text the installation uses.
struct Offer {
  updater::Update update;
  std::string url;
  std::string signature;
};

// A manifest's 200 body against the running version: none when its version
// does not take precedence; else the offer, its address https (or, when
// `allow_loopback`, plain http to a loopback origin). Fails with "the update
// manifest does not read: {}", "the update manifest names a version that
// does not read: `{}`" or "the download address is not https: {}".
[[nodiscard]] Result<std::optional<Offer>> read_manifest(std::string_view body, std::string_view running,
                                                         bool allow_loopback);

// Semantic-version precedence (build metadata ignored): negative, zero or
// positive as `a` is below, equal to or above `b`; none when either does not
// read as major.minor.patch[-pre][+build].
std::optional<int> compare_versions(std::string_view a, std::string_view b);

// A minisign signature file read against the public key file
// `pubkey_base64` (base64 of its two lines), before the file it signs is
// there: the legacy form ("Ed") signs the file itself, the prehashed one
// ("ED") its BLAKE2b-512, which can be taken as the file arrives; the key
// ids must be equal, and the global signature covers the trusted comment.
// Every failure's text says "signature".
class Signature {
 public:
  [[nodiscard]] static Result<Signature> read(std::string_view signature, std::string_view pubkey_base64);
  bool prehashed() const { return prehashed_; }
  // Checks the signature over `signed_bytes`: the file, or for the
  // prehashed form its digest.
  [[nodiscard]] Status verifies(std::string_view signed_bytes) const;

 private:
  bool prehashed_ = false;
  std::string public_key_, file_sig_, trusted_comment_, global_;
};

// Checks a minisign signature file `signature` over `file` (Signature).
[[nodiscard]] Status verify_signature(std::string_view file, std::string_view signature,
                                      std::string_view pubkey_base64);

// The new version of a file, written beside it as it arrives: a new file
// (O_EXCL) that only this user may read until it is checked, then made
// 0755, fsync'd and renamed over the target, so the running process keeps
// its image. Dropped before install(), it is removed: a failure at any step
// leaves the old file in place and no temporary one behind. The failures'
// texts carry the system's words ("Permission denied", "Read-only file
// system").
class NewVersion {
 public:
  [[nodiscard]] static Result<NewVersion> beside(const std::filesystem::path& target);
  NewVersion(NewVersion&& other) noexcept;
  NewVersion& operator=(NewVersion&&) = delete;
  ~NewVersion();

  [[nodiscard]] Status append(std::string_view bytes);
  std::uint64_t size() const { return size_; }
  // Checks `signature` over what was written: for the prehashed form the
  // digest taken as it was written, for the other the file read back from
  // disk.
  [[nodiscard]] Status verify(const Signature& signature);
  [[nodiscard]] Status install();

 private:
  struct Digest;
  NewVersion();
  Status failed(std::string_view step);

  std::filesystem::path target_, dir_, temp_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::unique_ptr<Digest> digest_;
};

// Writes `bytes` as the new version of `target` and installs it
// (NewVersion).
[[nodiscard]] Status replace_file(const std::filesystem::path& target, std::string_view bytes);

}  // namespace ovel::platform
