// The quest output scan, the plan for opening one output, and the editor
// search.
#include "workspace/outputs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "text/unicode.h"
#include "workspace/confined.h"
#include "workspace/sentences.h"

namespace ovel::workspace::outputs {

namespace fs = std::filesystem;

namespace {

// Folders with these endings are listed as one item and not entered. The entries must be lower
// case, since extension() lowers what is compared with them.
constexpr std::array kPackages = {"app", "pkg", "mpkg", "bundle", "plugin", "framework", "pages", "numbers", "key"};
constexpr std::array kDocumentPackages = {"pages", "numbers", "key"};
// Compared with the whole name, case included: "target" is skipped, "Target" is entered.
constexpr std::array kSkippedFolders = {"venv", "target", "__pycache__", "node_modules", "bower_components"};
// Left out of the list inside a site folder, where they are parts of the page. Images and
// documents there are still listed.
constexpr std::array kSiteAssets = {"js", "mjs", "css", "map", "ttf", "otf", "ico", "htm", "html", "woff", "woff2"};
constexpr std::array kCode = {"js",   "mjs",  "cjs", "jsx", "ts",  "tsx", "css",  "scss", "py",  "rb",   "go",
                              "rs",   "java", "kt",  "swift", "c", "h",   "cpp",  "hpp",  "cs",  "php",  "sh",
                              "zsh",  "bash", "sql", "json", "yaml", "yml", "toml", "xml", "vue", "svelte", "astro"};

struct KindRow {
  Kind kind;
  std::initializer_list<std::string_view> exts;
};
// No extension stands in two rows or in kCode as well, so the order of the rows does not affect
// the result.
const KindRow kKinds[] = {
    {Kind::site, {"html", "htm"}},
    {Kind::document, {"md", "txt", "pdf", "doc", "rtf", "docx", "pages"}},
    {Kind::spreadsheet, {"csv", "tsv", "xls", "xlsx", "numbers"}},
    {Kind::deck, {"ppt", "pptx", "key"}},
    {Kind::image, {"png", "jpg", "jpeg", "gif", "svg", "webp"}},
};

// Display name and program, in the order of preference.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kEditors = {{
    {"Cursor", "cursor"},
    {"Visual Studio Code", "code"},
    {"Zed", "zed"},
    {"Sublime Text", "subl"},
}};

bool in(const auto& set, std::string_view s) {
  return std::find(std::begin(set), std::end(set), s) != std::end(set);
}

// Only a is lowered, so b must already be lower case.
bool iequals_ascii(std::string_view a, std::string_view b) { return text::to_lower_ascii(a) == b; }

struct Places {
  std::mutex mu;
  // None means the places come from the environment; an empty vector means there is nowhere to
  // look, so no editor is found.
  std::optional<std::vector<fs::path>> chosen;
};
Places& places() {
  static Places p;
  return p;
}

Action package_action(std::string_view ext) { return in(kDocumentPackages, ext) ? Action::open : Action::reveal; }

// The execute bits are tested before the kind: a script.sh with mode 0755 is revealed even when an
// editor exists, while with 0644 it is edited. Without an editor, code is revealed too.
Action file_action(mode_t mode, std::string_view ext, bool has_editor) {
  if (mode & (S_IXUSR | S_IXGRP | S_IXOTH)) return Action::reveal;
  switch (kind_of(ext)) {
    case Kind::code: return has_editor ? Action::edit : Action::reveal;
    case Kind::other: return Action::reveal;
    default: return Action::open;
  }
}

// Times before 1970 give none. 12 s and 345,678,901 ns give 12345; the rest of the millisecond is
// dropped.
std::optional<std::int64_t> millis(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return std::nullopt;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
}

}  // namespace

std::string_view name(Kind k) {
  switch (k) {
    case Kind::site: return "site";
    case Kind::document: return "document";
    case Kind::spreadsheet: return "spreadsheet";
    case Kind::deck: return "deck";
    case Kind::image: return "image";
    case Kind::code: return "code";
    case Kind::other: break;
  }
  return "other";
}

std::string_view name(Action a) {
  switch (a) {
    case Action::open: return "open";
    case Action::edit: return "edit";
    case Action::reveal: break;
  }
  return "reveal";
}

text::Json to_json_value(const Output& o) {
  text::Json j = text::Json::object();
  j["rel"] = o.rel;
  j["kind"] = name(o.kind);
  j["action"] = name(o.action);
  j["bytes"] = o.bytes;
  j["modified_ms"] = text::nullable(o.modified_ms);
  return j;
}

Kind kind_of(std::string_view ext) {
  for (const KindRow& row : kKinds)
    if (in(row.exts, ext)) return row.kind;
  return in(kCode, ext) ? Kind::code : Kind::other;
}

// The bytes are made valid UTF-8 first, so the result can be compared and shown. A name without an
// extension gives the empty string.
std::string extension(const fs::path& p) {
  auto ext = extension_of(p.native());
  return ext ? text::to_lower_ascii(text::to_valid_utf8(*ext)) : std::string();
}

bool is_document_package(const fs::path& p) { return in(kDocumentPackages, extension(p)); }

// list builds its paths from ".", so "./a/b" has to lose its first part to become "a/b"; "." alone
// gives the empty string.
std::string slash(const fs::path& rel) {
  std::string out;
  for (const auto& c : rel) {
    if (c.empty() || c == ".") continue;
    if (!out.empty()) out += '/';
    out += text::to_valid_utf8(c.native());
  }
  return out;
}

std::vector<fs::path> editor_places() {
  {
    // The lock covers only the copy of the override; the environment is read after it is released.
    Places& p = places();
    std::lock_guard lock(p.mu);
    if (p.chosen) return *p.chosen;
  }
  std::vector<fs::path> out;
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest = path;
    while (true) {
      const std::size_t colon = rest.find(':');
      const std::string_view entry = rest.substr(0, colon);
      // Empty and relative entries are dropped, since they would depend on the current directory:
      // "/usr/bin::bin:/opt" gives /usr/bin and /opt.
      if (entry.starts_with('/')) out.emplace_back(entry);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  if (const char* home = std::getenv("HOME"); home && *home == '/') out.push_back(fs::path(home) / ".local" / "bin");
  return out;
}

ScopedEditorPlaces::ScopedEditorPlaces(std::vector<fs::path> chosen) {
  Places& p = places();
  std::lock_guard lock(p.mu);
  // The earlier override is saved, not just cleared, so scopes can nest as long as they end in
  // reverse order.
  before_ = std::exchange(p.chosen, std::move(chosen));
}

ScopedEditorPlaces::~ScopedEditorPlaces() {
  Places& p = places();
  std::lock_guard lock(p.mu);
  p.chosen = std::move(before_);
}

// The editors form the outer loop, so preference beats place: cursor in the last folder wins over
// code in the first. stat follows links, so a linked launcher counts.
std::optional<Editor> editor() {
  const std::vector<fs::path> where = editor_places();
  for (const auto& [display, program] : kEditors) {
    for (const fs::path& place : where) {
      fs::path candidate = place / program;
      struct stat st{};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
        return Editor{std::string(display), std::move(candidate)};
    }
  }
  return std::nullopt;
}

// Walks the folder with a stack of its own, then sorts. What cannot be opened or examined is
// passed over, so an unreadable folder shortens the list but does not fail it. The editor is
// looked up once for all files.
std::vector<Output> list(const Workspace& folder) {
  const bool has_editor = editor().has_value();
  struct Folder {
    fs::path rel;
    int depth;
    bool in_site;
  };
  std::vector<Folder> stack{{fs::path("."), 0, false}};
  std::vector<Output> items;
  while (!stack.empty()) {
    Folder f = std::move(stack.back());
    stack.pop_back();
    // The top folder has depth 0, so folders down to kDepth are read. Once the list is full, the
    // remaining stack is emptied without opening anything.
    if (f.depth > kDepth || items.size() >= kCap) continue;
    auto dir = folder.open_beneath(f.rel, O_RDONLY | O_DIRECTORY);
    if (!dir) continue;
    // On success the stream takes over the descriptor, so dir must let go of it or it would be
    // closed twice. On failure dir still owns and closes it. dfd is good until closedir.
    DIR* d = ::fdopendir(dir->get());
    if (!d) continue;
    const int dfd = dir->release();
    // All names are gathered before any is judged, because index.html may come last and still
    // decides how its neighbours are treated.
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
      const std::string_view n = e->d_name;
      if (n != "." && n != "..") names.emplace_back(n);
    }
    // Only the topmost index.html makes a site root. With site/index.html, site/app.js and
    // site/docs/index.html, the first is listed and the other two count as assets.
    const bool site_root =
        !f.in_site && std::any_of(names.begin(), names.end(), [](const std::string& n) {
          return iequals_ascii(n, "index.html");
        });
    const bool in_site = f.in_site || site_root;
    for (const std::string& n : names) {
      if (items.size() >= kCap) break;
      if (n.front() == '.') continue;
      struct stat st{};
      // Links are neither listed nor followed, so the walk cannot loop through one.
      if (::fstatat(dfd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode)) continue;
      const fs::path rel = f.rel / n;
      const std::string ext = extension(n);
      if (S_ISDIR(st.st_mode)) {
        // A package is tested before the skipped names and reported with 0 bytes, as its contents
        // are not added up.
        if (in(kPackages, ext))
          items.push_back({slash(rel), kind_of(ext), package_action(ext), 0, millis(st)});
        else if (!in(kSkippedFolders, n))
          stack.push_back({rel, f.depth + 1, in_site});
        continue;
      }
      // Only the copy at the top is left out; a QUEST.md in a subfolder is listed.
      if (f.depth == 0 && n == "QUEST.md") continue;
      const bool index = site_root && iequals_ascii(n, "index.html");
      // html is itself among the site assets, so without the index test the site's own page would
      // vanish from the list.
      if (!index && in_site && in(kSiteAssets, ext)) continue;
      items.push_back({slash(rel), kind_of(ext), file_action(st.st_mode, ext, has_editor),
                       static_cast<std::uint64_t>(st.st_size), millis(st)});
    }
    ::closedir(d);
  }
  auto site_index = [](const Output& o) { return o.kind == Kind::site && o.rel.ends_with("index.html"); };
  // Site pages come first, then the newest, with items of unknown time after the dated ones. The
  // path breaks ties, so the order does not depend on how the folder was read.
  std::stable_sort(items.begin(), items.end(), [&](const Output& a, const Output& b) {
    if (site_index(a) != site_index(b)) return site_index(a);
    if (a.modified_ms != b.modified_ms) {
      if (!a.modified_ms || !b.modified_ms) return a.modified_ms.has_value();
      return *a.modified_ms > *b.modified_ms;
    }
    return a.rel < b.rel;
  });
  return items;
}

// Decides again from the file as it is now, not from an earlier list, so the action can differ
// from the one shown there.
Result<std::pair<fs::path, Action>> plan(const Workspace& folder, std::string_view rel) {
  auto resolved = folder.resolve(rel);
  if (!resolved) return std::unexpected(resolved.error());
  // The sentence arrives as a parameter, so its format can only be checked at run time; it may use
  // no argument but rel.
  auto say = [&](std::string_view form) { return fail(fmt::format(fmt::runtime(form), rel)); };
  char buf[PATH_MAX];
  if (!::realpath(resolved->c_str(), buf)) return say(sentence::kGone);
  fs::path real(buf);
  // The test is made on the path with its links resolved, so a link inside the folder that leads
  // elsewhere is answered as outside.
  if (!folder.contains(real)) return say(sentence::kOutside);
  struct stat st{};
  if (::stat(real.c_str(), &st) != 0)
    return fail(fmt::format(fmt::runtime(sentence::kCannotReadQuoted), rel, confined::reason(errno)));
  // Taken from the resolved path: a link named report.pdf that points to run.sh is treated as sh.
  const std::string ext = extension(real);
  if (S_ISDIR(st.st_mode)) {
    if (!in(kPackages, ext)) return say(sentence::kNotAFile);
    return std::pair{std::move(real), package_action(ext)};
  }
  // Pipes, sockets and devices end here, before an action is chosen.
  if (!S_ISREG(st.st_mode)) return say(sentence::kNotAFile);
  return std::pair{std::move(real), file_action(st.st_mode, ext, editor().has_value())};
}

}  // namespace ovel::workspace::outputs
