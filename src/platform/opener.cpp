// Default applications through GIO, behind the scheme and folder rules of
// opener.h.
#include "platform/opener.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gio/gio.h>

namespace ovel::platform {
namespace {

// Decides whether a URI may go to the desktop, and hands it over through GIO. open_uri runs
// check_openable first and launches only on success; file: URIs take the longer path through
// check_file, which compares the resolved path with the folders note_own_folder has collected.
// That list is shared by the whole process and guarded by its own mutex, so a folder must be noted
// before links into it are admitted. open_path goes straight to launch.
constexpr const char* kNotALink = "that is not a link that can be opened";
constexpr const char* kSchemeRefused = "only https, http and mailto links are opened, not {} links";
constexpr const char* kFileElsewhere = "only files in Ovel's own folders are opened, and {} is not in one";
constexpr const char* kFileMissing = "there is no file {} to open";
constexpr const char* kFileNotLocal = "only files on this computer are opened";

struct OwnFolders {
  std::mutex mu;
  std::vector<std::filesystem::path> folders;  // canonical where they existed
};

OwnFolders& own_folders() {
  static OwnFolders f;
  return f;
}

// Whether `path` is `folder` or lies inside it, by whole components.
bool inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  // Comparing components rather than characters keeps sibling names apart: for folder /data/ovel,
  // the path /data/ovel/a.txt uses up the folder and matches, while /data/ovel2/a.txt stops at
  // "ovel" and does not.
  auto [f, p] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  // A trailing separator of the folder reads as one empty last component.
  return f == folder.end() || (std::next(f) == folder.end() && f->empty());
}

Status check_file(const std::string& uri) {
  GError* error = nullptr;
  char* host = nullptr;
  char* name = g_filename_from_uri(uri.c_str(), &host, &error);
  if (error) g_error_free(error);
  // Worked out before host is freed, since the view points into it.
  const bool local = host == nullptr || std::string_view(host) == "localhost";
  g_free(host);
  if (!name) return fail(kNotALink);
  std::filesystem::path path(name);
  g_free(name);
  if (!local) return fail(kFileNotLocal);
  std::error_code ec;
  // Resolves links and ".." first, so a link inside an own folder that points elsewhere is judged
  // by its target.
  std::filesystem::path real = std::filesystem::canonical(path, ec);
  if (ec) return fail(fmt::format(kFileMissing, path.string()));
  OwnFolders& own = own_folders();
  std::lock_guard lock(own.mu);
  for (const auto& folder : own.folders)
    if (inside(real, folder)) return {};
  return fail(fmt::format(kFileElsewhere, path.string()));
}

Status launch(const char* uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
    std::string why = error ? error->message : "no application opens it";
    if (error) g_error_free(error);
    return fail(why);
  }
  return {};
}

}  // namespace

Status check_openable(std::string_view uri) {
  std::string u(uri);
  char* raw = g_uri_parse_scheme(u.c_str());
  if (!raw) return fail(kNotALink);
  std::string scheme(raw);
  g_free(raw);
  // The cast to unsigned char matters: std::tolower is undefined for negative values other than
  // EOF.
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (scheme == "https" || scheme == "http" || scheme == "mailto") return {};
  if (scheme == "file") return check_file(u);
  return fail(fmt::format(kSchemeRefused, scheme));
}

Status open_uri(std::string_view uri) {
  if (auto ok = check_openable(uri); !ok) return ok;
  // The temporary string supplies the terminating null a view may lack, and lives until launch
  // returns.
  return launch(std::string(uri).c_str());
}

Status open_path(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  g_object_unref(file);
  Status s = launch(uri);
  g_free(uri);
  return s;
}

void note_own_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::path real = std::filesystem::canonical(folder, ec);
  if (ec) real = std::filesystem::absolute(folder, ec).lexically_normal();
  OwnFolders& own = own_folders();
  std::lock_guard lock(own.mu);
  // Noting the same folder again leaves the list unchanged.
  if (std::find(own.folders.begin(), own.folders.end(), real) == own.folders.end()) own.folders.push_back(real);
}

}  // namespace ovel::platform
