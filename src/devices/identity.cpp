// The device key and the computer's description (identity.h).
#include "devices/identity.h"

#include <fmt/format.h>

#include "hosts/version.h"
#include "devices/sentences.h"
#include "keychain/keychain.h"
#include "platform/computer.h"
#include "text/codec.h"
#include "text/unicode.h"

namespace ovel::devices {
namespace {

// Supplies the device key and the registration body that describes this computer. A stored key is
// used only if it has the shape of a UUID; otherwise a new one is written to the keyring first,
// all under a time limit. Names are cut to length, and a time zone that fails its checks is
// dropped without failing the registration.
bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool usable_timezone(std::string_view zone) {
  if (zone.empty() || zone.size() > 64 || !is_ascii_letter(zone.front())) return false;
  if (zone.find("//") != std::string_view::npos) return false;
  for (char c : zone) {
    if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '/' && c != '_') return false;
  }
  return true;
}

// Read, check, and mint when needed, on the keyring's worker.
Result<std::string> read_or_mint_key() {
  auto stored = keychain::read(kKeyService, kKeyAccount);
  // A failed read ends here and does not mint, since writing a new key could replace a good one
  // that was merely out of reach. Only a missing item or one of the wrong shape goes on to
  // minting.
  if (!stored) return fail(std::move(stored.error()));
  if (*stored) {
    const std::string_view trimmed = text::trim(**stored);
    if (is_uuid(trimmed)) return std::string(trimmed);
  }
  std::string key = mint_uuid();
  // The key is returned only once it is stored, so no registration can use a key the next call
  // would not find.
  if (auto written = keychain::write(kKeyService, kKeyAccount, key); !written) return fail(std::move(written.error()));
  return key;
}

}  // namespace

std::string mint_uuid() { return text::new_id(); }

bool is_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Groups of 8, 4, 4, 4 and 12 digits with four dashes make 36 bytes, which puts the dashes at
    // these zero-based positions.
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !is_hex(text[i])) return false;
  }
  return true;
}

Result<std::string> device_key(std::chrono::nanoseconds wait) {
  // The lambda captures nothing because the work may outlast this call once `wait` has passed.
  auto outcome = auth::blocking_with_keychain_timeout([] { return read_or_mint_key(); }, wait);
  if (!outcome) return fail(std::string(sentence::kKeychainNoAnswer));
  return std::move(*outcome);
}

std::optional<std::string> computer_name() { return platform::computer_name(); }

std::optional<std::string> system_timezone() { return platform::timezone_name(); }

std::string name_or_fallback(const std::optional<std::string>& name) {
  if (!name) return std::string(kFallbackName);
  const std::string_view trimmed = text::trim(*name);
  if (trimmed.empty()) return std::string(kFallbackName);
  return std::string(text::cap_bytes(trimmed, kNameBytes));
}

Registration registration(std::string key, std::string_view name, const std::optional<std::string>& timezone) {
  Registration r;
  r.device_key = std::move(key);
  r.name = std::string(text::cap_bytes(name, kNameBytes));
  r.platform = std::string(kPlatform);
  r.app_version = std::string(hosts::kVersion);
  if (timezone) {
    const std::string_view zone = text::trim(*timezone);
    if (usable_timezone(zone)) r.timezone = std::string(zone);
  }
  return r;
}

}  // namespace ovel::devices
