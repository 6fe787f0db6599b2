// The test kit's desktop notification service over GDBus.
#include "support/notification_service.h"

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <gio/gio.h>

#include "support/temp_home.h"

namespace ovel::testkit {
namespace {

// Runs a private session bus and, on request, a small notification service on it that records what
// programs post. A service thread owns the connection and a main loop; GDBus hands it each method
// call, and Notify appends to a list that the test thread waits on through a mutex and condition
// variable. In the other direction, the test thread emits signals on the same connection. The
// constructor returns only after the thread has reported that it is ready or has failed, and
// teardown joins the thread before it stops the bus.
constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// GDBus checks incoming calls against this description before they reach the handler: unlisted
// methods and wrong argument types are refused there. The argument types here must therefore stay
// in step with the format strings used to unpack and answer.
constexpr const char* kXml = R"(<node><interface name="org.freedesktop.Notifications">
  <method name="Notify">
    <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
  </method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="GetServerInformation">
    <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
  </method>
  <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
</interface></node>)";

}  // namespace

// State shared by the test thread and the service thread. mu guards posted, ready and trouble.
// conn is written by the service thread before it sets ready under mu, and the constructor waits
// for ready, so later reads of conn on the test thread see it.
struct NotificationService::Impl {
  GTestDBus* bus = nullptr;
  std::string address;
  EnvGuard env;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GDBusConnection* conn = nullptr;
  std::thread thread;
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Posted> posted;
  bool ready = false;
  std::string trouble;

  static void call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* params,
                   GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (g_strcmp0(method, "Notify") == 0) {
      const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
      guint32 replaces = 0;
      gint32 timeout = 0;
      GVariantIter* actions = nullptr;
      GVariantIter* hints = nullptr;
      // The & forms borrow strings from params without copying, so they are copied into p while
      // the call is being handled. The two iterators are newly allocated and must be freed. The
      // replaced id, icon and timeout are unpacked to match the signature but not recorded.
      g_variant_get(params, "(&su&s&s&sasa{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                    &timeout);
      Posted p{.app_name = app, .summary = summary, .body = body};
      const char* action = nullptr;
      while (g_variant_iter_next(actions, "&s", &action)) p.actions.emplace_back(action);
      const char* key = nullptr;
      GVariant* value = nullptr;
      while (g_variant_iter_next(hints, "{&sv}", &key, &value)) {
        // The v in the format has already unwrapped the variant, so this tests the type of the
        // value inside. Hints of other types, such as a byte, are left out of the record.
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) p.hints[key] = g_variant_get_string(value, nullptr);
        g_variant_unref(value);
      }
      g_variant_iter_free(actions);
      g_variant_iter_free(hints);
      {
        std::lock_guard lock(self->mu);
        // Nothing is removed from posted, so ids run 1, 2, 3 and are never 0 or reused. A Notify
        // that asks to replace an earlier notification also gets a new entry and id.
        p.id = static_cast<std::uint32_t>(self->posted.size() + 1);
        self->posted.push_back(p);
      }
      self->cv.notify_all();
      // The list holds a copy, so p.id can be read here without the lock. The reply goes out after
      // the record is stored, so a caller that has its id is already visible to wait_for.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", p.id));
    } else if (g_strcmp0(method, "GetCapabilities") == 0) {
      const char* caps[] = {"actions", "body", "body-markup", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    } else if (g_strcmp0(method, "GetServerInformation") == 0) {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "test", "ovel", "1", "1.2"));
    } else {
      // CloseNotification is the one listed method left, and it returns no values. It neither
      // removes the entry nor emits NotificationClosed; a test does that with close.
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  void serve() {
    // GDBus delivers calls for a registered object in the context that was thread-default at
    // registration. Without this push they would go to the global default context, which nothing
    // here runs.
    g_main_context_push_thread_default(context);
    GError* error = nullptr;
    conn = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    GDBusNodeInfo* node = conn ? g_dbus_node_info_new_for_xml(kXml, &error) : nullptr;
    if (node) {
      static const GDBusInterfaceVTable vtable{call, nullptr, nullptr, {}};
      // The object is registered before the name is requested, so a client that sees the name
      // owned also finds the object behind it.
      g_dbus_connection_register_object(conn, kPath, node->interfaces[0], &vtable, this, nullptr, &error);
      GVariant* reply = g_dbus_connection_call_sync(conn, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "RequestName",
                                                    g_variant_new("(su)", kName, 4u), G_VARIANT_TYPE("(u)"),
                                                    G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
      if (reply) g_variant_unref(reply);
      g_dbus_node_info_unref(node);
    }
    {
      std::lock_guard lock(mu);
      if (error) trouble = error->message;
      // Set on failure too, or the constructor would wait forever; trouble tells the two outcomes
      // apart.
      ready = true;
    }
    cv.notify_all();
    if (error) g_error_free(error);
    g_main_loop_run(loop);
    if (conn) {
      g_dbus_connection_close_sync(conn, nullptr, nullptr);
      g_object_unref(conn);
    }
    g_main_context_pop_thread_default(context);
  }

  // Works on a partly built object and may run twice: joined threads are skipped and released
  // pointers are cleared. The join comes before the loop and context are released because serve
  // uses both until it ends.
  void shut() {
    if (thread.joinable()) {
      g_main_loop_quit(loop);
      thread.join();
    }
    if (loop) g_main_loop_unref(loop);
    if (context) g_main_context_unref(context);
    loop = nullptr;
    context = nullptr;
    if (bus) {
      g_test_dbus_stop(bus);
      g_object_unref(bus);
      bus = nullptr;
    }
  }

  void emit(const char* signal, GVariant* params) {
    g_dbus_connection_emit_signal(conn, nullptr, kPath, kName, signal, params, nullptr);
    // Waits until the signal has been written out, so it is not still queued in this process when
    // the call returns.
    g_dbus_connection_flush_sync(conn, nullptr, nullptr);
  }
};

NotificationService::NotificationService(bool serve) : impl_(std::make_unique<Impl>()) {
  impl_->bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  g_test_dbus_up(impl_->bus);
  impl_->address = g_test_dbus_get_bus_address(impl_->bus);
  impl_->env.set("DBUS_SESSION_BUS_ADDRESS", impl_->address);
  // Without serving, the test has a bus with its address in the environment but no service from
  // this object. No connection is made, so invoke and close must not be used then.
  if (!serve) return;
  impl_->context = g_main_context_new();
  impl_->loop = g_main_loop_new(impl_->context, FALSE);
  impl_->thread = std::thread([this] { impl_->serve(); });
  std::unique_lock lock(impl_->mu);
  impl_->cv.wait(lock, [&] { return impl_->ready; });
  if (!impl_->trouble.empty()) {
    const std::string why = impl_->trouble;
    // Released before the join, since a handler on the service thread may need mu to finish. The
    // shutdown has to come before the throw: the destructor does not run for a constructor that
    // throws, and destroying a joinable std::thread ends the program.
    lock.unlock();
    impl_->shut();
    throw std::runtime_error("the notification service did not start: " + why);
  }
}

NotificationService::~NotificationService() {
  if (impl_) impl_->shut();
}

const std::string& NotificationService::bus_address() const { return impl_->address; }

// n counts everything posted since construction, not since the last wait. The result is the whole
// list, so it may hold more than n entries, or fewer if the limit passed first.
std::vector<NotificationService::Posted> NotificationService::wait_for(std::size_t n, std::chrono::milliseconds limit) {
  std::unique_lock lock(impl_->mu);
  impl_->cv.wait_for(lock, limit, [&] { return impl_->posted.size() >= n; });
  return impl_->posted;
}

// The id is not checked against posted, so a test can also send an action for a notification that
// was never shown.
void NotificationService::invoke(std::uint32_t id, const std::string& action) {
  impl_->emit("ActionInvoked", g_variant_new("(us)", id, action.c_str()));
}

// Sends the signal with the fixed reason code 2 and leaves the entry in posted, so later waits
// still count it.
void NotificationService::close(std::uint32_t id) { impl_->emit("NotificationClosed", g_variant_new("(uu)", id, 2u)); }

}  // namespace ovel::testkit
