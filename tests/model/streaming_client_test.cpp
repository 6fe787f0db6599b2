// The shared streaming client.
#include "model/streaming_client.h"

#include <gtest/gtest.h>

namespace ovel::model {
namespace {

TEST(StreamingClient, IsBuiltOnceWithTheStreamingLimits) {
  const net::Client& a = streaming_client();
  EXPECT_EQ(&a, &streaming_client());
  EXPECT_EQ(a.options().connect_timeout, std::chrono::seconds(10));
  EXPECT_EQ(a.options().read_timeout, std::chrono::seconds(150));
  EXPECT_EQ(a.options().total_timeout, std::chrono::milliseconds(0));  // none: answers stream for minutes
}

}  // namespace
}  // namespace ovel::model
