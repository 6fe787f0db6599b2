/*
 * Builds requests by value: the body factories all go through with_body, and the header methods
 * then append to the result in a chain. Nothing here validates a URL, method or header.
 */
#include "net/request.h"

#include "text/codec.h"

namespace ovel::net {

Request Request::get(std::string url) {
  Request r;
  r.url = std::move(url);
  return r;
}

Request Request::with_body(std::string method, std::string url, std::string body, std::string content_type) {
  Request r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.body = std::move(body);
  // Later header() calls append, so another Content-Type would stand beside this one, not replace
  // it.
  r.headers.set("Content-Type", std::move(content_type));
  return r;
}

Request Request::json(std::string method, std::string url, const text::Json& value) {
  return with_body(std::move(method), std::move(url), text::dump_json(value), "application/json");
}

Request Request::form(std::string method, std::string url,
                      const std::vector<std::pair<std::string, std::string>>& fields) {
  return with_body(std::move(method), std::move(url), form_body(fields), "application/x-www-form-urlencoded");
}

// Names and values are encoded before joining, so a `&` or `=` inside them cannot split a field:
// a=1 and b=2 give `a=1&b=2`. No fields give an empty body.
std::string form_body(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out += '&';
    out += text::percent_encode(name);
    out += '=';
    out += text::percent_encode(value);
  }
  return out;
}

Request& Request::header(std::string name, std::string value) & {
  headers.add(std::move(name), std::move(value));
  return *this;
}

// Chained on a temporary, this returns a reference to that temporary: move it into a Request
// within the same expression.
Request&& Request::header(std::string name, std::string value) && {
  headers.add(std::move(name), std::move(value));
  return std::move(*this);
}

Request& Request::secret_header(std::string name, std::string value) & {
  headers.add(std::move(name), std::move(value), true);
  return *this;
}

Request&& Request::secret_header(std::string name, std::string value) && {
  headers.add(std::move(name), std::move(value), true);
  return std::move(*this);
}

}  // namespace ovel::net
