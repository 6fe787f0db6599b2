// The workspace: a folder on disk that the assistant's file tools work in,
// and the confinement every path named inside it goes through.
//
// A Workspace is made from the path the front end (or a quest) gives, used
// for one call and dropped; the program keeps no record of it. It holds the
// folder's canonical path and a descriptor of the folder. Names are checked
// by `resolve` (sentences for the founder and the model), and every open
// below the folder then goes through one confined open beneath that
// descriptor, so a link swapped in after the check makes the open fail
// instead of leading out. Links that stay inside the folder keep working;
// one that leads out, in any component or as the last one, is refused.
//
// Immutable once made: any thread may use one value at once. Everything the
// assistant writes goes into docs/; nothing here deletes anything.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rt/fd.h"
#include "text/result.h"

namespace ovel::workspace {

// One file `readable` lists: its path relative to the folder ('/'-joined,
// invalid UTF-8 replaced) and its size as its entry reports it (a link's own
// size for a link).
struct ReadableFile {
  std::string path;
  std::uint64_t bytes = 0;
  bool operator==(const ReadableFile&) const = default;
};

// The types write_doc writes, in the order the refusal lists them.
inline constexpr std::string_view kDocTypes[] = {"md", "txt", "csv", "json"};
// readable's bounds: files listed, and the deepest level entered (the start
// folder is level 0).
inline constexpr std::size_t kReadableCap = 300;
inline constexpr int kReadableDepth = 4;

// The extension of a name's last component: the text after its last dot,
// where that dot is not the component's first character ("notes" and ".md"
// have none, "notes." an empty one). As given, not lower-cased.
std::optional<std::string> extension_of(std::string_view name);

class Workspace {
 public:
  // The folder at `path` (relative paths count from the current folder; a
  // leading tilde is an ordinary name). Fails with "cannot open {path}: …"
  // or "{canonical} is not a folder".
  [[nodiscard]] static Result<Workspace> open(std::string_view path);

  // The canonical, absolute root.
  const std::filesystem::path& root() const { return root_; }
  // The root as text for display, invalid UTF-8 replaced.
  std::string display_root() const;

  // Makes docs/ (an existing folder is fine) and writes README.md when there
  // is none. A README.md that exists is never rewritten, and a dangling link
  // of that name is not written through.
  [[nodiscard]] Status prepare() const;

  // The absolute path `rel` names inside the folder (it need not exist), or
  // the sentence of the refusal. The parent is given with its links
  // resolved; the last component is kept as given, and when it is a link its
  // target must lie inside the folder too.
  [[nodiscard]] Result<std::filesystem::path> resolve(std::string_view rel) const;

  // Files under `subfolder` (the whole folder when none or blank), paths
  // relative to the root, sorted; hidden entries neither listed nor entered,
  // levels 0..4, at most 300 files. Only the subfolder can fail.
  [[nodiscard]] Result<std::vector<ReadableFile>> readable(std::optional<std::string_view> subfolder = {}) const;

  // Names of the regular files directly in docs/ (links followed when they
  // stay inside), valid UTF-8 only, sorted; empty when docs/ cannot be read.
  std::vector<std::string> list_docs() const;

  // The whole text of docs/<name> ("docs/" already leading the name is
  // taken off first). Content that is not valid UTF-8 is refused.
  [[nodiscard]] Result<std::string> read_doc(std::string_view name) const;

  // Writes docs/<name> (folders made as needed) and answers its path
  // relative to the root ("docs/…"). Only md, txt, csv and json. The new
  // content goes to a temporary file beside the document and replaces it in
  // one rename, so a failed write leaves the earlier document whole.
  [[nodiscard]] Result<std::string> write_doc(std::string_view name, std::string_view content) const;

  // The confined opens, for callers that read or write inside the folder
  // themselves (the agent's file tools, quests). A failure is an errno.
  //
  // open_inside: `path` is absolute (an answer of resolve); links in it are
  // followed as long as they stay inside the root, then the link-free form
  // is opened beneath the root's descriptor. A path that leads out gives
  // ELOOP.
  [[nodiscard]] std::expected<rt::UniqueFd, int> open_inside(const std::filesystem::path& path, int flags,
                                                             mode_t mode = 0) const;
  // open_beneath: `rel` relative to the root, through no link at all.
  [[nodiscard]] std::expected<rt::UniqueFd, int> open_beneath(const std::filesystem::path& rel, int flags,
                                                              mode_t mode = 0) const;
  // Whether the canonical path `p` is the root or lies inside it, compared by
  // whole components (/a/bc is not inside /a/b).
  bool contains(const std::filesystem::path& p) const;
  // `path` with every link in it followed, the last component included,
  // where the last one need not exist: the form open_inside opens. An errno
  // when a folder on the way is missing or links loop.
  [[nodiscard]] static std::expected<std::filesystem::path, int> settle(std::filesystem::path path);

 private:
  Workspace(std::filesystem::path root, rt::UniqueFd fd);
  std::expected<rt::UniqueFd, int> open_canonical(const std::filesystem::path& canonical, int flags,
                                                  mode_t mode = 0) const;
  Status make_folders(const std::vector<std::string>& parts) const;
  Status replace_file(const std::filesystem::path& canonical, std::string_view content, bool keep_existing) const;

  std::filesystem::path root_;
  std::shared_ptr<const rt::UniqueFd> fd_;
};

// The README prepare writes: 642 bytes, 15 lines.
extern const std::string_view kReadme;

}  // namespace ovel::workspace
