// The allow-list of the window "main": the shell operations the embedded
// front end may call, kept sorted for lookup.
#include "app/capability.h"

#include <algorithm>
#include <string>
#include <vector>

namespace ovel::app {
namespace {

// group: operations, as the capability grants them.
constexpr std::string_view kGrants[][2] = {
    {"app", "bundle_type identifier name register_listener remove_listener supports_multiple_windows version "
            "shell_version"},
    {"dialog", "open"},
    {"event", "emit emit_to listen unlisten"},
    {"image", "from_bytes from_path new rgba size"},
    {"menu", "append create_default get insert is_checked is_enabled items new popup prepend remove remove_at "
             "set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
             "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text"},
    {"path", "basename dirname extname is_absolute join normalize resolve resolve_directory"},
    {"resources", "close"},
    {"tray", "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_with_as_template set_menu "
             "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible"},
    {"webview", "get_all_webviews internal_toggle_devtools webview_position webview_size"},
    {"window", "activity_name available_monitors current_monitor cursor_position get_all_windows inner_position "
               "inner_size internal_toggle_maximize is_always_on_top is_closable is_decorated is_enabled "
               "is_focused is_fullscreen is_maximizable is_maximized is_minimizable is_minimized is_resizable "
               "is_visible monitor_from_point outer_position outer_size primary_monitor scale_factor "
               "scene_identifier start_dragging theme title"},
};

// Expands kGrants on the first call and keeps the result for the life of the program, so
// granted_operations and capability_admits work from the same list. The row {"event", "emit
// emit_to listen unlisten"} becomes four entries, from "plugin:event|emit" to
// "plugin:event|unlisten".
const std::vector<std::string>& names() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> out;
    for (const auto& g : kGrants) {
      std::string_view ops = g[1];
      while (!ops.empty()) {
        // Exactly one space must part two operations, also where a list runs over several adjacent
        // literals: a missing space fuses two names, a doubled one adds an empty operation.
        std::size_t sp = ops.find(' ');
        out.push_back("plugin:" + std::string(g[0]) + "|" + std::string(ops.substr(0, sp)));
        // After the last word `sp` is npos, and adding 1 to it would wrap to 0 and repeat that
        // word without end.
        ops = sp == std::string_view::npos ? std::string_view{} : ops.substr(sp + 1);
      }
    }
    // The binary search in capability_admits relies on this order.
    std::sort(out.begin(), out.end());
    return out;
  }();
  return all;
}

}  // namespace

std::span<const std::string_view> granted_operations() {
  static const std::vector<std::string_view> views = [] {
    std::vector<std::string_view> v;
    // These views point into the strings of names(), which stay unchanged once built.
    for (const auto& n : names()) v.emplace_back(n);
    return v;
  }();
  return views;
}

bool capability_admits(std::string_view operation, std::string_view window_label) {
  if (window_label != "main") return false;
  const auto& all = names();
  // The comparison must order names as the sort in names() did; a name matches whole and
  // case-sensitively, never by prefix.
  return std::binary_search(all.begin(), all.end(), operation,
                            [](auto a, auto b) { return std::string_view(a) < std::string_view(b); });
}

}  // namespace ovel::app
