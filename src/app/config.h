// The generated application context: everything the shell needs before the
// first window exists, fixed at build time. Built once per launch on a
// thread of its own; nothing in it depends on the machine, the user or the
// time.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/assets.h"

namespace ovel::app {

struct SemVer {
  int major = 0, minor = 0, patch = 0;
  friend bool operator==(const SemVer&, const SemVer&) = default;
};

struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";
  std::string title = "Ovel";
  int width = 1140, height = 860;
  int min_width = 720, min_height = 620;
  bool center = false;
  bool resizable = true, maximizable = true, minimizable = true, closable = true, decorations = true;
  bool fullscreen = false, maximized = false, always_on_top = false;
  // The ground before the front end paints: the dusk page ground.
  std::array<std::uint8_t, 4> background{0x24, 0x18, 0x37, 0xff};
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// The policy of every page the shell serves, before the per-page script-src
// ('self' and the hashes of the scripts) is added. The page talks to the
// program through the shell's script message handler, not through a
// loopback origin, so connect-src names none.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data:; "
    "worker-src 'self' blob:; connect-src 'self' ipc:";

struct Config {
  std::string product_name;
  std::string version;
  std::string identifier;  // also the deep-link scheme
  std::vector<WindowConfig> windows;
  // The policy of every page the shell serves; script-src is added per page.
  std::string content_security_policy;
  std::string dev_url;        // only a development build loads from there
  std::string frontend_dist;  // the folder the embedded set was made from
  std::vector<std::string> deep_link_schemes;
  std::vector<std::string> update_endpoints;  // "{{target}}/{{arch}}/{{current_version}}" filled by the updater
  std::string update_pubkey;                   // minisign public key file, base64
};

struct Context {
  Config config;
  PackageInfo package;
  const AssetSet* assets = nullptr;
  int icon_size = 32;
  std::vector<std::uint8_t> icon_rgba;  // icon_size² RGBA pixels
};

// The scheme and origin the window's page is served from.
inline constexpr std::string_view kPageScheme = "ovelapp";
inline constexpr std::string_view kPageOrigin = "ovelapp://localhost";

// The context for this build. Throws when a fixed value does not parse;
// the caller ends the process then.
Context build_context(const AssetSet& assets);

// Runs `build` on a thread with an 8 MiB stack and answers what it built.
// A thread that cannot start ends the process with "unable to create thread
// with 8MiB stack" and the system error; a build that throws prints that
// the generated context panicked during creation and exits with status 101.
Context build_context_on_thread(const std::function<Context()>& build);

// "0.22.0" -> {0, 22, 0}; throws std::invalid_argument for anything else.
SemVer parse_semver(std::string_view text);

}  // namespace ovel::app
