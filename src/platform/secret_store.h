// The system's secret store, seen as items found by a service name and an
// account name, each holding one secret. Four operations reach it: open a
// handle for (service, account), read the item's secret, set it, and delete
// the item. Reading and deleting tell "there is no such item" apart from a
// failure; every failure carries the store's own text, which the keychain
// module puts into its sentences.
//
// Two implementations: the Secret Service over D-Bus (secret_service.cpp),
// which the program uses, and an in-memory store for tests
// (memory_secrets.h). There is no file fallback anywhere: a store that cannot
// be reached is a failure of every operation.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "text/result.h"

namespace ovel::platform {

// Why a read or a delete gave nothing.
struct SecretError {
  enum class Kind { no_such_item, failed };
  Kind kind = Kind::failed;
  // The store's own text; empty for no_such_item.
  std::string message;

  bool no_such_item() const { return kind == Kind::no_such_item; }
  static SecretError missing() { return {Kind::no_such_item, {}}; }
  static SecretError failure(std::string message) { return {Kind::failed, std::move(message)}; }
  friend bool operator==(const SecretError&, const SecretError&) = default;
};

// A handle made by open: the item (service, account), which may or may not
// exist yet.
struct SecretItem {
  std::string service;
  std::string account;
  friend bool operator==(const SecretItem&, const SecretItem&) = default;
};

// Secrets are bytes: whatever set was given, read hands back, U+0000 and
// invalid UTF-8 included. Implementations are safe to call from any thread.
class SecretBackend {
 public:
  virtual ~SecretBackend() = default;

  // A handle for (service, account); fails with the store's text when the
  // store cannot be reached.
  [[nodiscard]] virtual Result<SecretItem> open(std::string_view service, std::string_view account) = 0;
  // The item's secret.
  [[nodiscard]] virtual std::expected<std::string, SecretError> read(const SecretItem& item) = 0;
  // Creates the item or replaces its secret.
  [[nodiscard]] virtual Status set(const SecretItem& item, std::string_view secret) = 0;
  // Deletes the item.
  [[nodiscard]] virtual std::expected<void, SecretError> remove(const SecretItem& item) = 0;
};

// The Secret Service of the session bus (GNOME Keyring, KWallet) through
// libsecret. Items belong to one schema with the string attributes "service"
// and "account", are labelled "{service} {account}" and are created in the
// default collection. The connection is made at the first open and made
// again after a failure. A locked item or collection is unlocked through the
// service's own prompt, for as long as the prompt stays open.
[[nodiscard]] std::shared_ptr<SecretBackend> secret_service_backend();

}  // namespace ovel::platform
