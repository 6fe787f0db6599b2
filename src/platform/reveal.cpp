// Reveal over D-Bus, falling back to opening the folder.
#include "platform/reveal.h"

#include <gio/gio.h>

#include "platform/opener.h"

namespace ovel::platform {
namespace {

// Tries ShowItems on the session bus and, when that gives no reply, opens the parent folder
// through open_path. The calls are synchronous, so the caller waits, up to this limit in
// milliseconds for the ShowItems reply.
constexpr int kCallLimitMs = 5000;

bool show_items(const std::filesystem::path& path) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    if (error) g_error_free(error);
    return false;
  }
  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  g_object_unref(file);
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", uri);
  g_free(uri);
  // g_variant_new consumes the builder and the call takes the floating tuple, so neither is freed
  // here.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallLimitMs, nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    if (error) g_error_free(error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

}  // namespace

Status reveal(const std::filesystem::path& path) {
  if (show_items(path)) return {};
  // The D-Bus error is dropped; the caller sees only open_path's result.
  return open_path(path.parent_path());
}

}  // namespace ovel::platform
