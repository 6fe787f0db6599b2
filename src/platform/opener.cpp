// Default applications through GIO.
#include "platform/opener.h"

#include <string>

#include <gio/gio.h>

namespace ovel::platform {

Status open_uri(std::string_view uri) {
  GError* error = nullptr;
  std::string u(uri);
  if (!g_app_info_launch_default_for_uri(u.c_str(), nullptr, &error)) {
    std::string why = error ? error->message : "no application opens it";
    if (error) g_error_free(error);
    return fail(why);
  }
  return {};
}

Status open_path(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  g_object_unref(file);
  Status s = open_uri(uri);
  g_free(uri);
  return s;
}

}  // namespace ovel::platform
