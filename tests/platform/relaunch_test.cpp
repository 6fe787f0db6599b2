// The restart into an installed version: a program that replaced its own
// executable comes back as the new file, in the same process with the same
// arguments, not as the image it was running.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>

#include "hosts/updates.h"
#include "minisign_kit.h"
#include "platform/update.h"
#include "rt/process.h"
#include "support/http_fake.h"

namespace ovel::platform {
namespace {

TEST(Relaunch, AProgramThatUpdatedItselfComesBackAsTheNewVersion) {
  testkit::TempDir dir("ovel-relaunch");
  testkit::SigningKey key;
  testkit::HttpFake server;
  const auto probe = dir / "probe";
  std::filesystem::copy_file(OVEL_PROBE_V1, probe);
  const std::string second = testkit::read_file(OVEL_PROBE_V2);
  server.reply("GET", fmt::format("/v1/linux/{}/0.22.0", kUpdateArch),
               {.status = 200,
                .body = text::Json{{"version", "0.22.1"},
                                   {"url", server.url("/files/probe")},
                                   {"signature", key.sign(second)}}
                            .dump(),
                .content_type = "application/json"});
  server.reply("GET", "/files/probe", {.status = 200, .body = second, .content_type = "application/octet-stream"});

  const auto marker = dir / "marker";
  auto ran = rt::run({.argv = {probe.string(), marker.string(), server.base_url(), key.pubkey_base64()}}, {},
                     std::chrono::seconds(30));
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(ran->status.code, 0) << ran->err;

  std::istringstream lines(testkit::read_file(marker));
  std::string first_line, second_line, rest;
  std::getline(lines, first_line);
  std::getline(lines, second_line);
  ASSERT_TRUE(first_line.starts_with("1 ")) << first_line;
  ASSERT_TRUE(second_line.starts_with("2 ")) << second_line;
  // Same pid and the same arguments, argv[0] included.
  EXPECT_EQ(first_line.substr(2), second_line.substr(2));
  EXPECT_FALSE(std::getline(lines, rest));
  EXPECT_EQ(testkit::read_file(probe), second);
}

}  // namespace
}  // namespace ovel::platform
