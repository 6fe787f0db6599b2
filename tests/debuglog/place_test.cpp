// What the debug log writes about a request: the host's class, the host and
// path of a URL, and the one-line description of a transport error.
#include "debuglog/place.h"

#include <gtest/gtest.h>

#include "hosts/hosts.h"
#include "hosts/settings.h"

namespace ovel::debuglog {
namespace {

std::string host_of(std::string_view origin) {
  origin.remove_prefix(origin.find("://") + 3);
  return std::string(origin.substr(0, origin.find(':')));
}

TEST(Place, FirstMatchWinsCaseSensitively) {
  // The cloud hosts come from the constants in hosts, so the table below follows whatever defaults
  // the build was given.
  const std::string identity = host_of(hosts::kIdentityUrl);
  const std::string api = host_of(hosts::kApiUrl);
  const std::string staging_identity = host_of(hosts::kStagingIdentityUrl);
  const std::string staging_api = host_of(hosts::kStagingApiUrl);
  const std::string updates(hosts::kUpdateHost);
  // "ovel-identity-staging" and "ovel-api" with the build's defaults.
  const std::string identity_label = staging_identity.substr(0, staging_identity.find('.'));
  // The staging API host's first label without the staging suffix. The label must be at least as
  // long as the suffix, because the subtraction of the two sizes is unsigned.
  std::string api_fragment = staging_api.substr(0, staging_api.find('.'));
  api_fragment.resize(api_fragment.size() - hosts::kStagingSuffix.size());
  struct Case {
    std::string host;
    Place expected;
  };
  const Case cases[] = {
      {identity, Place::identity},
      {"eu." + identity, Place::identity},
      {staging_identity, Place::identity},
      {identity_label + "-pr-12.example.net", Place::identity},
      {"x" + identity, Place::other},  // not a subdomain: no dot before it
      {updates, Place::updates},
      {"cdn." + updates, Place::updates},
      {api, Place::ovel},
      {"eu." + api, Place::ovel},
      {staging_api, Place::ovel},
      {api_fragment + "-pr-7.example.net", Place::ovel},
      {std::string(hosts::kCloudDomain), Place::other},
      {"127.0.0.1", Place::ollama},
      {"localhost", Place::ollama},
      {"127.0.0.2", Place::other},
      {"graph.microsoft.com", Place::microsoft},
      {"eu.graph.microsoft.com", Place::microsoft},
      {"login.microsoftonline.com", Place::microsoft},
      {"microsoft.com", Place::other},
      {"api.search.brave.com", Place::search},
      {"search.brave.com", Place::other},
      {"Graph.Microsoft.com", Place::other},
      {"LOCALHOST", Place::other},
      {"example.com", Place::other},
      {"?", Place::other},
      {"", Place::other},
  };
  // Comparing the names makes a failure print two readable labels, with the host that caused it
  // after them.
  for (const Case& c : cases) EXPECT_EQ(place_name(place(c.host)), place_name(c.expected)) << c.host;
}

TEST(Place, TheTestOverridesHostsAreTheCloudsToo) {
  // The origins carry port 4000, while place() is asked about the bare host below, so the port
  // must not take part in the match.
  ASSERT_TRUE(hosts::set_override(hosts::Override{{"http://identity.ovel.localhost:4000",
                                                   "http://api.ovel.localhost:4000", "http://app.ovel.localhost:4000"},
                                                  "ovel.localhost"}));
  EXPECT_EQ(place(std::string("identity.ovel.localhost")), Place::identity);
  EXPECT_EQ(place(std::string("api.ovel.localhost")), Place::ovel);
  EXPECT_EQ(place(std::string("app.ovel.localhost")), Place::other);
  // The override outlives this case unless it is cleared. The check after it also shows that
  // place() looks at the current hosts on each call and keeps no earlier answer.
  ASSERT_TRUE(hosts::set_override(std::nullopt));
  EXPECT_EQ(place(std::string("api.ovel.localhost")), Place::other);
}

TEST(SplitUrl, KeepsHostAndPortAndNeitherQueryNorUserInformation) {
  struct Case {
    std::string url;
    SplitUrl expected;
  };
  // User information ends at the last "@", so "a@b@h" leaves "h". A URL without a path gets "/",
  // even the empty one, and a missing scheme is accepted. Percent escapes stay as they were
  // written.
  const Case cases[] = {
      {"https://api.ovel.app/v1/tasks?cursor=abc", {"api.ovel.app", "/v1/tasks"}},
      {"http://127.0.0.1:11434/api/chat", {"127.0.0.1:11434", "/api/chat"}},
      {"https://api.ovel.app", {"api.ovel.app", "/"}},
      {"https://api.ovel.app/", {"api.ovel.app", "/"}},
      {"https://h/a%20b/?x=1", {"h", "/a%20b/"}},
      {"http://u:pw@h:8080/x?q=secret", {"h:8080", "/x"}},
      {"http://a@b@h/x", {"h", "/x"}},
      // A query straight after the host stays out of the host.
      {"https://h?token=secret", {"h", "/"}},
      {"https://h/p#frag", {"h", "/p"}},
      {"h/x", {"h", "/x"}},
      {"", {"", "/"}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_url(c.url), c.expected) << c.url;
}

TEST(Describe, AddsTheTimeOutAndKeepsNoQueryOrPassword) {
  struct Case {
    net::Error error;
    std::string expected;
  };
  // Cleaning works on URLs inside a longer message: the query goes, but the closing bracket or
  // comma after it stays. A "?b=2" that stands alone is removed too, which leaves the two spaces
  // in "and  end". The time-out suffix depends on the error's kind and follows the cleaned text.
  const Case cases[] = {
      {{net::ErrorKind::timeout, "Operation timed out after 200 milliseconds with 0 bytes received"},
       "Operation timed out after 200 milliseconds with 0 bytes received \u2014 timed out"},
      {{net::ErrorKind::other, "Couldn't connect to server"}, "Couldn't connect to server"},
      {{net::ErrorKind::other, "error sending request for url (https://api.ovel.app/v1/tasks?cursor=abc)"},
       "error sending request for url (https://api.ovel.app/v1/tasks)"},
      {{net::ErrorKind::other, "bad http://u:pw@h/x?q=secret, then [https://k?a=1] and ?b=2 end"},
       "bad http://h/x, then [https://k] and  end"},
      {{net::ErrorKind::cancelled, "the request was stopped"}, "the request was stopped"},
      {{net::ErrorKind::timeout, "at https://h/p?t=1"}, "at https://h/p \u2014 timed out"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(c.error), c.expected) << c.error.message;
}

}  // namespace
}  // namespace ovel::debuglog
