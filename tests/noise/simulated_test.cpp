#include "noise/simulated.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ovel::noise {
namespace {

TEST(Simulated, Table) {
  struct Case {
    std::string subject;
    bool simulated;
  };
  const std::vector<Case> cases = {
      {"[TEST] Payment received", true},
      {"[ test ] Payment received", true},
      {"[Test]Payment received", true},
      {"  [test]", true},
      {"[test mode] Order #12", true},
      {"[TestMode] Order #12", true},
      {"[sandbox] Order #12", true},
      {"[Simulated] Order #12", true},
      {"[simulation] Order #12", true},
      // Prefixes in any number, order and case, with or without a space after the colon.
      {"Re: Fwd: [ sandbox ] x", true},
      {"RE:fwd:[Sandbox] x", true},
      {"aw: TR:   rv: fw: [test] x", true},
      // Other tags in front are skipped, prefixes between them too.
      {"[EXTERNAL] [test] Invoice", true},
      {"[acme-list] Re: [test] x", true},
      {"[] [test] x", true},
      // Not a test tag, or not in front.
      {"[test-mode] x", false},
      {"[test  mode] x", false},
      {"[testing] x", false},
      {"[tests] x", false},
      {"[test run] x", false},
      {"[sandbox test] x", false},
      {"Test of the new system", false},
      {"Invoice [test]", false},
      {"Re: hello [test]", false},
      {"Fwd [test] x", false},
      {"Ref: [test] x", false},
      // Nothing to read.
      {"[test", false},
      {"Re: [sandbox", false},
      {"[]", false},
      {"[ ]   ", false},
      {"", false},
      {" \t ", false},
      {"Re:", false},
  };
  for (const Case& c : cases) EXPECT_EQ(simulated(c.subject), c.simulated) << c.subject;
}

}  // namespace
}  // namespace ovel::noise
