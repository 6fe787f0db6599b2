// The desktop shell on GTK 3 and WebKitGTK 4.1: one application instance per
// user session (D-Bus uniqueness through GtkApplication), one window hosting
// one web view, the program's own URI scheme serving the embedded front end,
// and the one script message handler through which the page calls the
// program.
//
// Threads: everything here runs on the GTK main thread except post_to_page,
// which any thread may call; messages are delivered to the page in the order
// they were posted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/json.h"

namespace ovel::platform {

struct SchemeResponse {
  std::string mime;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

struct ShellSpec {
  std::string application_id;      // "app.ovel.desktop": the D-Bus name and the deep-link scheme
  std::string scheme;              // the page's scheme ("ovelapp")
  std::string start_url;           // "ovelapp://localhost/index.html"
  std::string title;
  int width = 0, height = 0, min_width = 0, min_height = 0;
  std::uint32_t background_rgba = 0;  // 0xRRGGBBAA
  int icon_size = 0;
  std::vector<std::uint8_t> icon_rgba;
  std::filesystem::path web_data_dir;  // the web view's persistent storage

  // Answers a request of the page's scheme by its path; nullopt is "not found".
  std::function<std::optional<SchemeResponse>(std::string_view path)> serve;
  // A message the main frame of our own page posted (its text, as posted).
  std::function<void(std::string_view message)> on_message;
  // A page starts loading: the earlier page and its state are gone.
  std::function<void()> on_page_start;
  // Once, on the main thread, when the event loop runs, just after the page
  // starts loading and before any of its requests or messages is answered.
  std::function<void()> on_ready;
  // A second launch handed over its arguments and working directory.
  std::function<void(std::vector<std::string> args, std::string cwd)> on_second_launch;
  // URLs of the deep-link scheme, in the order the system delivered them,
  // as a JSON array of URL texts (from this launch's arguments or a later one's).
  std::function<void(std::string_view payload)> on_deep_links;
  // Compiled-in WebDriver automation (test builds only): when set and the
  // process was started with --automation, the web view accepts a session.
  bool automation = false;
};

// How a refused navigation is named in the log: its scheme and host only
// ("https://bank.example", "mailto:"), never the path, query or user part,
// which in links from mail carry tokens. Exposed for tests.
std::string navigation_for_log(std::string_view uri);

class WebviewShell {
 public:
  explicit WebviewShell(ShellSpec spec);
  ~WebviewShell();
  WebviewShell(const WebviewShell&) = delete;
  WebviewShell& operator=(const WebviewShell&) = delete;

  // Runs the application: as the first instance until its window closes,
  // or, when an instance already runs, hands the arguments over and answers
  // 0. Without a session bus the process runs as a first instance.
  int run(int argc, char** argv);

  // Queues one JSON text for the page's receiver; any thread.
  void post_to_page(std::string json_text);

  // Brings the window forward: un-minimise, show, focus, each tried even if
  // an earlier one fails. Main thread.
  void present();
  // present() on the shell's main context; any thread.
  void present_soon();

  // A shell operation the page may call ("plugin:window|start_dragging",
  // "plugin:dialog|open", ...), admitted by the caller's capability check.
  // Calls `reply(ok, value)` once and answers true, or answers false when
  // the shell does not offer it. Main thread.
  bool shell_operation(std::string_view operation, const text::Json& args,
                       std::function<void(bool ok, text::Json value)> reply);

  // Asks the application to quit; any thread.
  void quit();
  // Gives up the single-instance name on the session bus and waits until
  // the bus has taken it back (at most 2 s), so that a process started next,
  // a restart in particular, is the first instance. Main thread, after run().
  void release_instance();

  // Whether the window is open; any thread.
  bool has_window() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace ovel::platform
