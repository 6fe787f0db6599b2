// What a quest leaves in its folder, as the Quests view lists it: one row
// per file, or per package (a folder standing for one document or
// application), with a kind for its icon and the action the view offers.
//
// The scan follows no link and leaves out the quest's own bookkeeping (the
// top-level QUEST.md, the hidden .ovel folder), hidden entries, dependency
// and cache folders, and a web site's assets (the site shows as its
// index.html). The folder is opened as a Workspace, so every path stays in it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/json.h"
#include "text/result.h"
#include "workspace/workspace.h"

namespace ovel::workspace::outputs {

enum class Kind { site, document, spreadsheet, deck, image, code, other };
enum class Action { open, edit, reveal };
std::string_view name(Kind k);
std::string_view name(Action a);

struct Output {
  std::string rel;
  Kind kind = Kind::other;
  Action action = Action::reveal;
  std::uint64_t bytes = 0;
  std::optional<std::int64_t> modified_ms;  // none: no time, or before 1970
};
// {"rel", "kind", "action", "bytes", "modified_ms"}, in that order.
text::Json to_json_value(const Output& o);

// The scan's bounds: items, and the deepest level entered (the quest folder
// is level 0).
inline constexpr std::size_t kCap = 500;
inline constexpr int kDepth = 8;

// A code editor found on this computer: its display name and the program
// that opens a file in it.
struct Editor {
  std::string name;
  std::filesystem::path program;
};

// The places editors are looked for: the absolute PATH folders in order,
// then $HOME/.local/bin. Tests replace them while a ScopedEditorPlaces lives.
std::vector<std::filesystem::path> editor_places();
class ScopedEditorPlaces {
 public:
  explicit ScopedEditorPlaces(std::vector<std::filesystem::path> places);
  ~ScopedEditorPlaces();
  ScopedEditorPlaces(const ScopedEditorPlaces&) = delete;
  ScopedEditorPlaces& operator=(const ScopedEditorPlaces&) = delete;

 private:
  std::optional<std::vector<std::filesystem::path>> before_;
};

// The first editor found, in the order of preference (Cursor, Visual Studio
// Code, Zed, Sublime Text), each looked for in every place before the next:
// the editor wins over the place. None when no place holds one.
std::optional<Editor> editor();

// The kind of a lower-case extension ("" and unknown ones: other).
Kind kind_of(std::string_view ext);
// The extension of a path's last component, ASCII lower-cased (invalid
// UTF-8 replaced), or "" when it has none.
std::string extension(const std::filesystem::path& p);
// pages, numbers or key: a package the default application opens.
bool is_document_package(const std::filesystem::path& p);
// A relative path's components joined by '/', invalid UTF-8 replaced.
std::string slash(const std::filesystem::path& rel);

// The folder's outputs, sorted: a site's index first, then newer first
// (untimed last), then by rel. Never fails: what cannot be read is left out.
std::vector<Output> list(const Workspace& folder);

// What opening `rel` does: its canonical path and the action. Fails with
// the sentences of Workspace::resolve, or "`{rel}` is not in this folder any
// more", "… resolves outside the folder", "… is not a file", "cannot read
// `{rel}`: …".
[[nodiscard]] Result<std::pair<std::filesystem::path, Action>> plan(const Workspace& folder, std::string_view rel);

}  // namespace ovel::workspace::outputs
