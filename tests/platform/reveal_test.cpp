// Reveal asks the file manager on the session bus to show the file: a
// stand-in FileManager1 on a private bus records what it was asked.
#include "platform/reveal.h"

#include <gio/gio.h>

#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "support/keyring.h"
#include "support/temp_home.h"

namespace ovel::platform {
namespace {

constexpr const char* kInterface = R"(<node><interface name="org.freedesktop.FileManager1">
  <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
</interface></node>)";

// Owns org.freedesktop.FileManager1 on the bus at `address` and keeps the
// URIs each ShowItems call names.
class FileManager {
 public:
  explicit FileManager(const std::string& address) {
    std::promise<void> ready;
    thread_ = std::thread([this, address, &ready] {
      GMainContext* ctx = g_main_context_new();
      g_main_context_push_thread_default(ctx);
      loop_ = g_main_loop_new(ctx, false);
      GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
          address.c_str(),
          GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                               G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr);
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
      static const GDBusInterfaceVTable vtable = {
          [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params,
             GDBusMethodInvocation* call, gpointer self) {
            GVariantIter* uris = nullptr;
            const char* startup = nullptr;
            g_variant_get(params, "(as&s)", &uris, &startup);
            const char* uri = nullptr;
            auto* fm = static_cast<FileManager*>(self);
            while (g_variant_iter_next(uris, "&s", &uri)) {
              std::lock_guard lock(fm->mu_);
              fm->shown_.emplace_back(uri);
            }
            g_variant_iter_free(uris);
            g_dbus_method_invocation_return_value(call, nullptr);
          },
          nullptr, nullptr, {}};
      g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0], &vtable, this,
                                        nullptr, nullptr);
      GVariant* owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "RequestName",
                                                    g_variant_new("(su)", "org.freedesktop.FileManager1", 4u),
                                                    nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      if (owned) g_variant_unref(owned);
      ready.set_value();
      g_main_loop_run(loop_);
      g_dbus_node_info_unref(node);
      g_object_unref(bus);
      g_main_loop_unref(loop_);
      g_main_context_pop_thread_default(ctx);
      g_main_context_unref(ctx);
    });
    ready.get_future().wait();
  }
  ~FileManager() {
    g_main_loop_quit(loop_);
    thread_.join();
  }
  std::vector<std::string> shown() {
    std::lock_guard lock(mu_);
    return shown_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> shown_;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
};

TEST(Reveal, AsksTheFileManagerToShowTheFile) {
  testkit::TempHome home;
  testkit::Keyring bus(home);  // a private session bus of this test's own
  FileManager fm(bus.bus_address());
  const std::filesystem::path file = home.home() / "quest" / "report one.md";
  testkit::write_file(file, "r");
  ASSERT_TRUE(reveal(file));
  EXPECT_EQ(fm.shown(), std::vector<std::string>{"file://" + (home.home() / "quest" / "report%20one.md").string()});
}

}  // namespace
}  // namespace ovel::platform
