// The sentences of self-update, in one place.
#pragma once

#include <string_view>

namespace ovel::updater::sentence {

// Supplies the wording for update outcomes: a text with {} is an fmt format whose single argument
// is the failure's own text, so an edit must keep that placeholder, while a text without one is
// used as it stands.
inline constexpr std::string_view kSignature =
    "The download did not carry Ovel's signature, so it was discarded. Nothing was installed. ({})";
inline constexpr std::string_view kReplace =
    "Ovel could not replace itself on disk. If you are running it from a disk image, move it to your Applications "
    "folder first. ({})";
inline constexpr std::string_view kServer = "Could not reach the Ovel update server. ({})";
inline constexpr std::string_view kLocalOnly = "local-only mode \u2014 Ovel is not asked whether there is a newer one";
inline constexpr std::string_view kCannotCheck = "Ovel cannot check for updates: {}";
inline constexpr std::string_view kUpToDate = "Ovel is already up to date.";

}  // namespace ovel::updater::sentence
