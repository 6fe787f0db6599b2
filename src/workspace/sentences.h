// The sentences of the workspace and of a quest folder's outputs, in one
// place. Callers (commands, the agent's tools) pass them on unchanged.
#pragma once

#include <string_view>

namespace ovel::workspace::sentence {

// Format strings for failures of opening, checking, reading and writing in a folder. The workspace
// code fills them through fmt::runtime, so a `{}` without a matching argument is not caught at
// compile time but throws while the failure is being reported.
inline constexpr std::string_view kCannotOpen = "cannot open {}: {}";
inline constexpr std::string_view kNotAFolder = "{} is not a folder";
inline constexpr std::string_view kCannotCreateDocs = "cannot create docs/: {}";
inline constexpr std::string_view kCannotWriteReadme = "cannot write README.md: {}";

inline constexpr std::string_view kNoPath = "no path given";
inline constexpr std::string_view kMustBeRelative = "`{}` must be relative to the folder";
// Given for any `..` component, by text alone: `a/../b` is refused although it would stay inside.
inline constexpr std::string_view kClimbsOut = "`{}` climbs out of the folder";
// Reached when the path is just `.` and the root is `/`.
inline constexpr std::string_view kNoParent = "`{}` has no parent directory";
inline constexpr std::string_view kCannotReach = "cannot reach {}: {}";
inline constexpr std::string_view kOutside = "`{}` resolves outside the folder";
inline constexpr std::string_view kNotAFileName = "`{}` is not a file name";

inline constexpr std::string_view kCannotRead = "cannot read {}: {}";
// Takes no argument: read_doc passes it as the reason in kCannotRead.
inline constexpr std::string_view kNotUtf8 = "the file is not valid UTF-8 text";
inline constexpr std::string_view kNeedsExtension = "`{}` needs a file extension";
// `notes.` ends up here with an empty extension, while `notes` gets kNeedsExtension.
inline constexpr std::string_view kNotADocType = "`.{}` is not a document type this app writes. Use one of: {}";
inline constexpr std::string_view kCannotCreate = "cannot create {}: {}";
inline constexpr std::string_view kCannotWrite = "cannot write {}: {}";

inline constexpr std::string_view kGone = "`{}` is not in this folder any more";
inline constexpr std::string_view kNotAFile = "`{}` is not a file";
inline constexpr std::string_view kCannotReadQuoted = "cannot read `{}`: {}";

}  // namespace ovel::workspace::sentence
