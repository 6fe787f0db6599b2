// HTTP status codes in words, as error sentences write them ("404 Not Found").
#pragma once

#include <string>
#include <string_view>

namespace ovel::net {

// The registered reason phrase of `status` ("Not Found" for 404); "" for a
// code that has none.
std::string_view reason_phrase(int status);

// The number, a blank and the reason phrase: "500 Internal Server Error". A
// code without a phrase (outside 100 to 999, or unregistered) is its number
// alone.
std::string status_line(int status);

// 200 to 299.
constexpr bool is_success(int status) { return status >= 200 && status <= 299; }

}  // namespace ovel::net
