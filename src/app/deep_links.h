// Deep links: URLs of the program's own scheme that the system hands to the
// running instance (the browser's return at the end of the cloud sign-in).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovel::app {

// Reads one notification's payload, a JSON array of URL texts, into the
// URLs' text forms in delivery order (scheme and host in lower case). A
// payload that is not such an array, or that holds one element that is not
// a valid absolute URL, is dropped whole (nullopt).
std::optional<std::vector<std::string>> deep_link_urls(std::string_view payload);

}  // namespace ovel::app
