// One HTTP request as the program builds it: method, absolute URL, header
// fields and a body held in memory.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/headers.h"
#include "text/json.h"

namespace ovel::net {

struct Request {
  std::string method = "GET";
  std::string url;  // absolute http:// or https:// URL, query already encoded
  Headers headers;
  std::string body;  // sent as is; empty for none
  // This request's own limit from the start of sending until its body has
  // been read to the end, for a call whose bound is its own (a streamed
  // model answer); the shorter of it and the client's total time-out holds.
  // Zero: the client's alone.
  std::chrono::milliseconds timeout{0};

  static Request get(std::string url);
  // Any method with a body of the given media type.
  static Request with_body(std::string method, std::string url, std::string body, std::string content_type);
  // `value` as compact JSON (invalid UTF-8 in strings becomes U+FFFD) with
  // Content-Type "application/json".
  static Request json(std::string method, std::string url, const text::Json& value);
  // application/x-www-form-urlencoded: each name and value percent-encoded,
  // pairs joined by '&' in the order given.
  static Request form(std::string method, std::string url,
                      const std::vector<std::pair<std::string, std::string>>& fields);

  // Appends a header; chainable: Request::get(u).header("Accept", "text/plain").
  Request& header(std::string name, std::string value) &;
  Request&& header(std::string name, std::string value) &&;
  // A header whose value must never be shown (bearer tokens, API keys).
  Request& secret_header(std::string name, std::string value) &;
  Request&& secret_header(std::string name, std::string value) &&;
};

// The body of a form: "a=1&b=x%20y".
std::string form_body(const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace ovel::net
