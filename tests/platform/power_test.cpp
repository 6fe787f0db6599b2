// The power source read from fixture folders laid out as the kernel's
// power-supply class lays out its supplies.
#include "platform/power.h"

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace ovel::platform {
namespace {

namespace fs = std::filesystem;

using Attributes = std::map<std::string, std::string>;

// A power-supply folder: one folder per supply, one file per attribute with
// its value and the newline the kernel ends it with. As on a real system the
// supplies are links to folders kept elsewhere.
class Supplies {
 public:
  // The folder exists even with nothing added, so "no supplies" tests an empty folder and not a
  // missing one.
  Supplies() { fs::create_directories(root()); }
  fs::path root() const { return dir_ / "power_supply"; }

  void add(const std::string& name, const Attributes& attributes) {
    // Kept outside root(), so that the reader meets only links there. One that skipped links would
    // find no supplies at all.
    const fs::path device = dir_ / "devices" / name;
    fs::create_directories(device);
    // The temporary stream closes at the end of the statement, so the file is complete before
    // power() reads it.
    for (const auto& [key, value] : attributes) std::ofstream(device / key) << value << "\n";
    fs::create_directory_symlink(device, root() / name);
  }

 private:
  testkit::TempDir dir_{"ovel-power"};
};

// Turns a result into words so that a failed case reads well: "battery 37", or just "battery" when
// the charge is not known.
std::string show(const Power& p) {
  const char* source = p.source == Power::Source::mains     ? "mains"
                       : p.source == Power::Source::battery ? "battery"
                                                            : "unknown";
  return std::string(source) + (p.charge ? " " + std::to_string(*p.charge) : "");
}

// The type and status are set last and so replace any given in `more`.
Attributes battery(const std::string& status, Attributes more = {}) {
  more["type"] = "Battery";
  more["status"] = status;
  return more;
}

// A supply that is online decides for mains, even beside a discharging battery. Without one, a
// discharging battery means battery power, while one that is charging, full or not charging means
// mains. Supplies with the scope "Device", such as a mouse, are left out.
TEST(Power, TheSuppliesTellTheSourceAndTheCharge) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, Attributes>> supplies;
    Power expected;
  };
  const Attributes mains_on = {{"type", "Mains"}, {"online", "1"}};
  const Attributes mains_off = {{"type", "Mains"}, {"online", "0"}};
  // Without a capacity, the charge is the amount now as a share of full, rounded down and held to
  // 0 to 100: 999 of 4000 is 24.975 and gives 24, and 5200 of 5000 is 104 and gives 100. A full
  // amount of 0 or a missing one leaves the charge out but keeps the battery as source. The
  // two-battery case adds BAT1 before BAT0 and still expects BAT1's 70, so "later" goes by name,
  // not by order of creation.
  const Case cases[] = {
      {"on the charger, battery discharging", {{"AC", mains_on}, {"BAT0", battery("Discharging", {{"capacity", "37"}})}},
       Power::mains()},
      {"unplugged at 37%", {{"AC", mains_off}, {"BAT0", battery("Discharging", {{"capacity", "37"}})}},
       Power::battery(37)},
      {"energy in absolute units", {{"BAT0", battery("Discharging", {{"energy_now", "4000"}, {"energy_full", "5000"}})}},
       Power::battery(80)},
      {"charge in absolute units", {{"BAT0", battery("Discharging", {{"charge_now", "999"}, {"charge_full", "4000"}})}},
       Power::battery(24)},
      {"more energy than full", {{"BAT0", battery("Discharging", {{"energy_now", "5200"}, {"energy_full", "5000"}})}},
       Power::battery(100)},
      {"a negative amount", {{"BAT0", battery("Discharging", {{"energy_now", "-5"}, {"energy_full", "5000"}})}},
       Power::battery(0)},
      {"capacity held to 100", {{"BAT0", battery("Discharging", {{"capacity", "140"}})}}, Power::battery(100)},
      {"full is 0", {{"BAT0", battery("Discharging", {{"energy_now", "10"}, {"energy_full", "0"}})}},
       Power::battery()},
      {"full missing", {{"BAT0", battery("Discharging", {{"energy_now", "10"}})}}, Power::battery()},
      {"capacity not a number", {{"BAT0", battery("Discharging", {{"capacity", "3 7"}})}}, Power::battery()},
      {"a discharging UPS, no battery", {{"ups", {{"type", "UPS"}, {"status", "Discharging"}}}}, Power::mains()},
      {"only a mouse discharging",
       {{"hidpp_battery_0", battery("Discharging", {{"scope", "Device"}, {"capacity", "50"}})}}, Power::unknown()},
      {"a mouse beside a charging battery",
       {{"BAT0", battery("Charging", {{"capacity", "50"}})},
        {"hid", battery("Discharging", {{"scope", "Device"}, {"capacity", "10"}})}},
       Power::mains()},
      {"battery full, no mains supply", {{"BAT0", battery("Full", {{"capacity", "100"}})}}, Power::mains()},
      {"battery not charging", {{"BAT0", battery("Not charging")}}, Power::mains()},
      {"battery status unknown", {{"BAT0", battery("Unknown", {{"capacity", "60"}})}}, Power::unknown()},
      {"the later battery's charge counts", {{"BAT1", battery("Discharging", {{"capacity", "70"}})},
                                             {"BAT0", battery("Discharging", {{"capacity", "30"}})}},
       Power::battery(70)},
      {"a later battery without a charge keeps the earlier's",
       {{"BAT0", battery("Discharging", {{"capacity", "30"}})}, {"BAT1", battery("Discharging")}}, Power::battery(30)},
      {"no supplies", {}, Power::unknown()},
  };
  for (const Case& c : cases) {
    // A new folder for each case, so supplies of an earlier one cannot change the result.
    Supplies s;
    for (const auto& [name, attributes] : c.supplies) s.add(name, attributes);
    EXPECT_EQ(show(power(s.root())), show(c.expected)) << c.what;
  }
}

// A folder that cannot be found is an answer, not an error: the source is simply unknown.
TEST(Power, AMissingFolderIsUnknown) {
  testkit::TempDir dir{"ovel-power"};
  EXPECT_EQ(power(dir / "absent"), Power::unknown());
}

TEST(Power, AttributesAreTheirFirstLineTrimmedAndShort) {
  testkit::TempDir dir{"ovel-power"};
  // Returns the path so that a file can be written and read in one expression. Binary mode keeps
  // the bytes as given.
  const auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir / name;
  };
  EXPECT_EQ(read_attribute(write("a", "  Discharging \nsecond line\n")), "Discharging");
  EXPECT_EQ(read_attribute(write("b", "no newline")), "no newline");
  // The two sides of the limit: 64 characters are kept whole, while 65 give nothing at all instead
  // of a shortened value.
  std::string fits(64, 'x');
  std::string too_long(65, 'x');
  EXPECT_EQ(read_attribute(write("c", fits + '\n')), fits);
  EXPECT_EQ(read_attribute(write("d", too_long + '\n')), std::nullopt);
  // An empty first line counts as no value, and the search does not go on to the next line.
  EXPECT_EQ(read_attribute(write("e", "\nBattery\n")), std::nullopt);
  // The invalid byte becomes U+FFFD, three bytes in UTF-8, and the rest of the value is kept.
  EXPECT_EQ(read_attribute(write("f", "Bat\xfftery\n")), "Bat\xef\xbf\xbdtery");
  EXPECT_EQ(read_attribute(dir / "missing"), std::nullopt);

  // The smallest 64-bit value still parses, while the next case is one above the largest and gives
  // nothing instead of wrapping round or stopping at the limit.
  EXPECT_EQ(read_number(write("n1", "-9223372036854775808\n")), INT64_MIN);
  EXPECT_EQ(read_number(write("n2", "9223372036854775808\n")), std::nullopt);
  // Digits followed by anything else are refused as a whole; 12 must not come out of this.
  EXPECT_EQ(read_number(write("n3", "12abc\n")), std::nullopt);
  EXPECT_EQ(read_number(write("n4", " 42 \n")), 42);
}

}  // namespace
}  // namespace ovel::platform
