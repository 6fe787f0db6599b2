// Writing into a quest's folder without following a link the tool working
// there may have planted.
//
// The quest folder and every folder below it that a write passes through
// are opened one level at a time with O_NOFOLLOW (and made with mkdirat
// when missing, 0777 before the process's mask); only the folders above the
// quest folder, which the quest does not own, are reached by their path.
// The file is written to a fresh temporary name in its folder and renamed
// over the target, so a link (symbolic or hard) planted under the target's
// name is replaced, never written through.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string_view>

#include "text/result.h"

// Status is spelled ovel::Status here: inside ovel::quests the bare name is
// the quest's status, and a caller that sees both must not mistake one for
// the other.
namespace ovel::quests {

// Makes `folder` (and its missing parents) when it is missing; the failure
// is the system's reason.
[[nodiscard]] ovel::Status make_folder(const std::filesystem::path& folder);

// Writes `content` to folder/sub.../name, making the quest folder and the
// subfolders as needed. The failure is the system's reason ("Too many
// levels of symbolic links" for a planted link on the way).
[[nodiscard]] ovel::Status write_inside(const std::filesystem::path& folder, std::initializer_list<std::string_view> subfolders,
                                  std::string_view name, std::string_view content);

}  // namespace ovel::quests
