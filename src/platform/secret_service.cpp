// The secret store over the Secret Service D-Bus API, through libsecret.
//
// Only libsecret's SecretService calls are used, never its "simple password"
// layer: that layer may keep secrets in a file of its own when it decides it
// runs sandboxed, and a secret must never end up in a file we did not ask
// for. The lookup and store calls used here carry the secret as bytes with a
// length, so a value holding U+0000 is not cut short.
#include <glib.h>
#include <libsecret/secret.h>

#include <mutex>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "platform/secret_store.h"
#include "text/unicode.h"

namespace ovel::platform {
namespace {

const SecretSchema* item_schema() {
  // SECRET_SCHEMA_NONE: the schema's name is stored with each item and
  // matched on lookup, so items other programs keep under the same
  // attributes are never read or deleted.
  static const SecretSchema schema = {
      "app.ovel.desktop.Secret",
      SECRET_SCHEMA_NONE,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// Takes the error's message and frees it.
std::string message_of(GError* error, std::string_view otherwise) {
  if (!error) return std::string(otherwise);
  std::string m = error->message ? error->message : std::string(otherwise);
  g_error_free(error);
  return m;
}

// The attribute table of one item. Borrows the item's strings: keep the
// item alive while the table is used.
class Attributes {
 public:
  explicit Attributes(const SecretItem& item) : table_(g_hash_table_new(g_str_hash, g_str_equal)) {
    g_hash_table_insert(table_, const_cast<char*>("service"), const_cast<char*>(item.service.c_str()));
    g_hash_table_insert(table_, const_cast<char*>("account"), const_cast<char*>(item.account.c_str()));
  }
  ~Attributes() { g_hash_table_unref(table_); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  GHashTable* get() const { return table_; }

 private:
  GHashTable* table_;
};

// A reference to a GObject, dropped with the holder.
class ServiceRef {
 public:
  explicit ServiceRef(SecretService* s = nullptr) : s_(s) {}
  ServiceRef(ServiceRef&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
  ServiceRef& operator=(ServiceRef&& o) noexcept {
    if (this != &o) {
      reset();
      s_ = std::exchange(o.s_, nullptr);
    }
    return *this;
  }
  ~ServiceRef() { reset(); }
  void reset() {
    if (s_) g_object_unref(s_);
    s_ = nullptr;
  }
  SecretService* get() const { return s_; }
  ServiceRef share() const { return ServiceRef(s_ ? static_cast<SecretService*>(g_object_ref(s_)) : nullptr); }

 private:
  SecretService* s_;
};

class SecretServiceBackend final : public SecretBackend {
 public:
  Result<SecretItem> open(std::string_view service, std::string_view account) override {
    // D-Bus strings are UTF-8 without U+0000; anything else would be cut
    // or refused deep inside GLib.
    for (std::string_view name : {service, account}) {
      if (!text::is_valid_utf8(name) || name.find('\0') != std::string_view::npos)
        return fail("the item name is not text the Secret Service accepts");
    }
    if (auto s = connection(); !s) return std::unexpected(std::move(s.error()));
    return SecretItem{std::string(service), std::string(account)};
  }

  std::expected<std::string, SecretError> read(const SecretItem& item) override {
    auto s = connection();
    if (!s) return std::unexpected(SecretError::failure(std::move(s.error())));
    Attributes attrs(item);
    GError* error = nullptr;
    SecretValue* value = secret_service_lookup_sync(s->get(), item_schema(), attrs.get(), nullptr, &error);
    if (error) return std::unexpected(SecretError::failure(dropped(error)));
    if (!value) return std::unexpected(SecretError::missing());
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::string out(bytes ? bytes : "", bytes ? length : 0);
    secret_value_unref(value);
    return out;
  }

  Status set(const SecretItem& item, std::string_view secret) override {
    auto s = connection();
    if (!s) return std::unexpected(std::move(s.error()));
    Attributes attrs(item);
    const std::string label = fmt::format("{} {}", item.service, item.account);
    SecretValue* value = secret_value_new(secret.data() ? secret.data() : "", static_cast<gssize>(secret.size()),
                                          "text/plain");
    GError* error = nullptr;
    const gboolean ok = secret_service_store_sync(s->get(), item_schema(), attrs.get(), SECRET_COLLECTION_DEFAULT,
                                                  label.c_str(), value, nullptr, &error);
    secret_value_unref(value);
    if (!ok || error) return fail(dropped(error));
    return {};
  }

  std::expected<void, SecretError> remove(const SecretItem& item) override {
    auto s = connection();
    if (!s) return std::unexpected(SecretError::failure(std::move(s.error())));
    Attributes attrs(item);
    GError* error = nullptr;
    const gboolean removed = secret_service_clear_sync(s->get(), item_schema(), attrs.get(), nullptr, &error);
    if (error) return std::unexpected(SecretError::failure(dropped(error)));
    if (!removed) return std::unexpected(SecretError::missing());
    return {};
  }

 private:
  // The connection with a session open on it, made when there is none. The
  // call itself runs outside the lock, on a reference of its own.
  Result<ServiceRef> connection() {
    std::lock_guard lock(mu_);
    if (!service_.get()) {
      GError* error = nullptr;
      SecretService* s =
          secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
      if (!s) return fail(message_of(error, "the Secret Service did not answer"));
      if (error) g_error_free(error);
      service_ = ServiceRef(s);
    }
    return service_.share();
  }

  // A failed call may mean the service went away (its daemon restarted, the
  // bus closed): the next operation connects afresh.
  std::string dropped(GError* error) {
    {
      std::lock_guard lock(mu_);
      service_.reset();
    }
    return message_of(error, "the Secret Service refused the request");
  }

  std::mutex mu_;
  ServiceRef service_;
};

}  // namespace

std::shared_ptr<SecretBackend> secret_service_backend() { return std::make_shared<SecretServiceBackend>(); }

}  // namespace ovel::platform
