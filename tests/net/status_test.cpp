/*
 * Pins three status helpers against a table of codes and a few range edges. A code with a known
 * phrase prints as number, space and phrase. Otherwise the phrase is empty and the line is just
 * the number, with no trailing space.
 */
#include "net/status.h"

#include <gtest/gtest.h>

namespace ovel::net {
namespace {

TEST(Status, ReasonPhrasesAndStatusLines) {
  struct Case {
    int status;
    const char* phrase;
    const char* line;
  };
  const Case cases[] = {
      {200, "OK", "200 OK"},
      {204, "No Content", "204 No Content"},
      {301, "Moved Permanently", "301 Moved Permanently"},
      {400, "Bad Request", "400 Bad Request"},
      {401, "Unauthorized", "401 Unauthorized"},
      {404, "Not Found", "404 Not Found"},
      {408, "Request Timeout", "408 Request Timeout"},
      {429, "Too Many Requests", "429 Too Many Requests"},
      {500, "Internal Server Error", "500 Internal Server Error"},
      {503, "Service Unavailable", "503 Service Unavailable"},
      {511, "Network Authentication Required", "511 Network Authentication Required"},
      // Unregistered or unused codes, and numbers outside the status range,
      // are written as the number alone.
      {299, "", "299"},
      {418, "", "418"},
      {599, "", "599"},
      {99, "", "99"},
      {1000, "", "1000"},
      {0, "", "0"},
      {-1, "", "-1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reason_phrase(c.status), c.phrase) << c.status;
    EXPECT_EQ(status_line(c.status), c.line) << c.status;
  }
  // Success covers 200 to 299 inclusive, and both edges are tried from each side. It does not
  // depend on a phrase: 299 has none in the table yet still succeeds.
  EXPECT_TRUE(is_success(200));
  EXPECT_TRUE(is_success(299));
  EXPECT_FALSE(is_success(199));
  EXPECT_FALSE(is_success(300));
}

}  // namespace
}  // namespace ovel::net
