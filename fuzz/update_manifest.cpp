// Fuzz target: the self-update's manifest, version order and signature
// check.
//
// The manifest comes from the update server and the signature with it; a
// signature that verifies lets a file replace the program. Any bytes must
// give an offer, nothing or a reason, never a crash; an offer is newer than
// the running version and is fetched over https; the version order is a
// true order (no version above itself, a above b exactly when b is below
// a); and under the seed key, made for this target alone, only the one file
// it signed verifies, whatever the signature text says, while every refusal
// says "signature".
//
// Input: the manifest body, NUL, the signature text, NUL, the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "input.h"
#include "platform/update.h"

namespace {

// base64 of the public key file of a minisign key pair made for these seeds.
constexpr std::string_view kSeedKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQjlFMkJCOTU3ODI5OEFCNQpSV1MxaWlsNGxidml1UjB0MmJ6RXB0VVA4M3"
    "VZc3loVldGeWtLOFpPOE85blpqQXAwQys5UkhvMwo=";
// The file its two seed signatures (prehashed and legacy) are over.
constexpr std::string_view kSignedFile = "ovel update payload\n";

int sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ovel;
  const auto parts = fuzz::fields(fuzz::as_text(data, size), 3);
  const std::string_view manifest = parts[0];
  const std::string_view signature = parts.size() > 1 ? parts[1] : std::string_view();
  const std::string_view file = parts.size() > 2 ? parts[2] : std::string_view();

  for (bool loopback : {false, true}) {
    auto offer = platform::read_manifest(manifest, "1.2.3", loopback);
    if (!offer || !*offer) continue;
    const auto newer = platform::compare_versions((*offer)->update.version, "1.2.3");
    if (!newer || *newer <= 0) __builtin_trap();
    if (!loopback && !(*offer)->url.starts_with("https://")) __builtin_trap();
    if (loopback && !(*offer)->url.starts_with("https://") && !(*offer)->url.starts_with("http://")) __builtin_trap();
  }

  // The version order over two texts taken from the input.
  const std::string_view a = manifest.substr(0, manifest.find('\n'));
  const std::string_view b = signature.substr(0, signature.find('\n'));
  const auto ab = platform::compare_versions(a, b);
  const auto ba = platform::compare_versions(b, a);
  if (ab.has_value() != ba.has_value() || (ab && sign(*ab) != -sign(*ba))) __builtin_trap();
  if (const auto aa = platform::compare_versions(a, a); aa && *aa != 0) __builtin_trap();

  const auto verified = platform::verify_signature(file, signature, kSeedKey);
  if (verified && file != kSignedFile) __builtin_trap();
  if (!verified && verified.error().find("signature") == std::string::npos) __builtin_trap();
  return 0;
}
