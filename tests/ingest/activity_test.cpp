// The mail pass's activities as entries of the window's activity registry.
#include "ingest/activity.h"

#include <gtest/gtest.h>

#include "activity/activity.h"

namespace ovel::ingest {
namespace {

// The entry lives as long as the handle `a`: it appears with begin_activity and is gone once the
// inner scope closes. step(3, 200) becomes the entry's pair of numbers.
TEST(RegistryActivities, AnActivityIsAnEntryUntilItEnds) {
  ScopedActivities installed{registry_activities()};
  // The registry belongs to the process, so entries are counted from this figure and not from
  // zero.
  const auto before = activity::now().size();
  {
    auto a = begin_activity({.kind = "mail", .description = "Downloading message text", .subject = "ada@example.com"});
    a->step(3, 200);
    const auto entries = activity::now();
    ASSERT_EQ(entries.size(), before + 1);
    const activity::Doing& d = entries.front();
    EXPECT_EQ(d.pass, "mail");
    EXPECT_EQ(d.what, "Downloading message text");
    EXPECT_EQ(d.subject, "ada@example.com");
    EXPECT_EQ(d.step, std::make_pair(std::uint64_t{3}, std::uint64_t{200}));
  }
  EXPECT_EQ(activity::now().size(), before);
}

}  // namespace
}  // namespace ovel::ingest
