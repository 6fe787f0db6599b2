// What the system says about this computer: its name and the IANA name of
// its local time zone, as the cloud is told them when the computer
// registers. Both are plain file and system-call reads, no child process;
// each has a form that reads given sources, for tests.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ovel::platform {

// The kernel's host name (gethostname), else the first line of
// /etc/hostname; none when both are empty or unreadable, or when the name is
// not valid UTF-8. Not trimmed: the caller decides what white space means.
std::optional<std::string> computer_name();
// The same rule over given sources: `kernel` is what gethostname answered
// (none when it failed).
std::optional<std::string> computer_name_from(std::optional<std::string> kernel,
                                              const std::filesystem::path& hostname_file);

// The local zone's IANA name: TZ when it names a zone of the tz database (a
// leading ':' dropped; a path names the zone under its "zoneinfo/"), else the
// zone /etc/localtime links to under "zoneinfo/", else the first line of
// /etc/timezone when it names a zone; none otherwise. The name is answered
// as the system spells it (a link's name is not replaced by its target's).
std::optional<std::string> timezone_name();
// The same rule over given sources: `tz` is the variable's value (none when
// unset).
std::optional<std::string> timezone_name_from(std::optional<std::string_view> tz,
                                              const std::filesystem::path& localtime,
                                              const std::filesystem::path& timezone_file);

}  // namespace ovel::platform
