// Desktop banners over org.freedesktop.Notifications with GDBus.
//
// Each banner has its own private connection to the session bus and its own
// main context, so a banner thread shares nothing with the shell's GTK loop
// or with other banners, and ends when its bus goes away.
#include "platform/notice.h"

#include <pthread.h>

#include <cstdint>
#include <system_error>
#include <thread>

#include <gio/gio.h>

#include "text/codec.h"

namespace ovel::platform {
namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

struct Waiting {
  GMainLoop* loop = nullptr;
  std::uint32_t id = 0;
  const std::function<void()>* on_click = nullptr;
  // Set by the banner's NotificationClosed: a click the service sent after it
  // may still be queued in the same turn of the loop, and must open nothing.
  bool closed = false;
};

void on_signal(GDBusConnection*, const char*, const char*, const char*, const char* member, GVariant* params,
               gpointer data) {
  auto* w = static_cast<Waiting*>(data);
  if (g_strcmp0(member, "ActionInvoked") == 0 && g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const char* action = nullptr;
    g_variant_get(params, "(u&s)", &id, &action);
    if (id == w->id && !w->closed && g_strcmp0(action, "default") == 0 && *w->on_click) (*w->on_click)();
  } else if (g_strcmp0(member, "NotificationClosed") == 0 && g_variant_is_of_type(params, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0, reason = 0;
    g_variant_get(params, "(uu)", &id, &reason);
    if (id == w->id) {
      w->closed = true;
      g_main_loop_quit(w->loop);
    }
  }
}

void on_closed(GDBusConnection*, gboolean, GError*, gpointer data) { g_main_loop_quit(static_cast<Waiting*>(data)->loop); }

void show(const Banner& banner, const std::function<void()>& on_click) {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  GDBusConnection* conn = nullptr;
  if (address) {
    conn = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
  }
  if (conn) {
    g_dbus_connection_set_exit_on_close(conn, FALSE);
    Waiting w{g_main_loop_new(context, FALSE), 0, &on_click};
    // Subscribed before the banner is posted, so no answer to it is missed;
    // signals wait in this thread's context until the loop runs.
    const guint sub = g_dbus_connection_signal_subscribe(conn, nullptr, kName, nullptr, kPath, nullptr,
                                                         G_DBUS_SIGNAL_FLAGS_NONE, on_signal, &w, nullptr);
    const gulong closed = g_signal_connect(conn, "closed", G_CALLBACK(on_closed), &w);

    const std::string body = text::escape_markup(banner.body);
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", "Open");
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(banner.desktop_entry.c_str()));
    GVariant* reply = g_dbus_connection_call_sync(
        conn, kName, kPath, kName, "Notify",
        g_variant_new("(susssasa{sv}i)", banner.app_name.c_str(), 0u, "", banner.title.c_str(), body.c_str(),
                      &actions, &hints, -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 10000, nullptr, &error);
    if (reply) {
      guint32 id = 0;
      g_variant_get(reply, "(u)", &id);
      g_variant_unref(reply);
      w.id = id;
      if (!g_dbus_connection_is_closed(conn)) g_main_loop_run(w.loop);
    }
    g_signal_handler_disconnect(conn, closed);
    g_dbus_connection_signal_unsubscribe(conn, sub);
    g_main_loop_unref(w.loop);
    g_dbus_connection_close_sync(conn, nullptr, nullptr);
    g_object_unref(conn);
  }
  if (error) g_error_free(error);
  // Let the unsubscribe's pending notifications run before the context goes.
  while (g_main_context_iteration(context, FALSE)) {
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}

}  // namespace

bool deliver(Banner banner, std::function<void()> on_click) {
  try {
    std::thread t([banner = std::move(banner), on_click = std::move(on_click)] {
      pthread_setname_np(pthread_self(), "ovel-notice");
      show(banner, on_click);
    });
    t.detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace ovel::platform
