// The device records as the API service sends them, and the device list the
// front end gets.
#include "devices/records.h"

#include <gtest/gtest.h>

#include "support/golden.h"

namespace ovel::devices {
namespace {

// Apart from the id and is_current, every record is the same, so only those two can make rows
// differ in the tests below.
Device device(std::string id, bool is_current = false) {
  return Device{std::move(id), "Studio", "linux", "0.22.0", "2026-01-01T00:00:00Z", "2026-03-01T08:00:00Z", is_current};
}

TEST(Listed, ThisDeviceByTheIdAloneByteForByte) {
  // Three ids differ from each other only by case or a trailing space, so a comparison that folded
  // or trimmed would mark more than one row. The row the service calls current is b-2, which is
  // not the id asked for first.
  const std::vector<Device> rows = {device("b-2", true), device("a-1"), device("A-1"), device("a-1 ")};
  auto marks = [&](const std::optional<std::string>& current) {
    std::vector<bool> out;
    for (const ListedDevice& d : listed(rows, current)) out.push_back(d.this_device);
    return out;
  };
  EXPECT_EQ(marks("a-1"), (std::vector<bool>{false, true, false, false}));  // the service's is_current is not used
  EXPECT_EQ(marks(std::nullopt), (std::vector<bool>{false, false, false, false}));
  EXPECT_EQ(marks(""), (std::vector<bool>{false, false, false, false}));
  // The order of the rows is kept, and the six descriptive fields are carried over unchanged
  // beside the mark.
  const auto rows_out = listed(rows, "b-2");
  ASSERT_EQ(rows_out.size(), 4u);
  EXPECT_EQ(rows_out[0], (ListedDevice{"b-2", "Studio", "linux", "0.22.0", "2026-01-01T00:00:00Z",
                                       "2026-03-01T08:00:00Z", true}));
}

TEST(DeviceRecords, ReadAsTheServiceSendsThem) {
  auto page = text::read_json<DevicesPage>(
      R"({"devices":[{"id":"a","name":"n","platform":"linux","app_version":"1.0.0","created_at":"c",)"
      R"("last_seen_at":"l","unknown":1}]})");
  ASSERT_TRUE(page) << page.error();
  // The body has neither has_desktop nor is_current: both read as false when absent, and the
  // unknown member is ignored.
  EXPECT_FALSE(page->has_desktop);
  ASSERT_EQ(page->devices.size(), 1u);
  EXPECT_FALSE(page->devices[0].is_current);

  // Unlike those two flags, these members are required. The error names the type and the path to
  // the fault: a device holding only an id fails at name, under devices[0].
  const std::pair<std::string, std::string> refused[] = {
      {R"({"has_desktop":true})", "missing field `devices` (in DevicesPage)"},
      {R"({"devices":[{"id":"a"}]})", "missing field `name` (in Device at devices[0])"},
      {R"({"devices":{}})", "invalid type: map, expected a sequence (in DevicesPage at devices)"},
      {R"([])", "invalid type: sequence, expected struct DevicesPage"},
  };
  for (const auto& [body, why] : refused) EXPECT_EQ(text::read_json<DevicesPage>(body).error(), why) << body;
  EXPECT_EQ(text::read_json<DeviceEnvelope>(R"({"id":"a"})").error(), "missing field `device` (in DeviceEnvelope)");
  EXPECT_EQ(text::read_json<DeviceEnvelope>("null").error(), "invalid type: null, expected struct DeviceEnvelope");
  EXPECT_EQ(text::read_json<LockAnswer>(R"({"lock":[]})").error(),
            "invalid type: sequence, expected struct Lock (in LockAnswer at lock)");
}

TEST(DeviceRecords, TheDeviceListAsTheFrontEndReadsIt) {
  // The service's flag sits on b-2 while a-1 is passed as the current id, so the two disagree in
  // the data behind the golden file.
  const DeviceList list{listed({device("a-1"), device("b-2", true)}, "a-1"), true};
  testkit::expect_golden(OVEL_TEST_SOURCE_DIR "/golden", "device_list", list);
}

}  // namespace
}  // namespace ovel::devices
