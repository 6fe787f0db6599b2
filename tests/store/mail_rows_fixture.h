// A fresh index for the tests of stored classes and correspondents, with
// messages written straight into `messages` by SQL, so that each test sets
// exactly the columns it is about (class, direction, list level, fetch time).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "mail_write_fixture.h"

namespace ovel::store::testing {

// The founder's address in these tests (kept in owner.emails by own()).
inline constexpr std::string_view kMe = "me@founder.io";

// The message these tests start from: a short personal note from
// ana@example.com, received 2026-02-01T10:00:00.000Z in thread "thread-<id>",
// that the classifier answers human for. Fills the columns `row` leaves unset.
MessageRow lunch_note(MessageRow row);

// A lunch note the founder sent (direction "out", classed human) to `to`,
// received at `at`.
MessageRow sent_to(std::string id, std::string to, std::string at);

class MailRowsTest : public MailWriteTest {
 protected:
  // Makes kMe the founder's address.
  void own();
  // One column of one message as text; none for NULL or no such message.
  std::optional<std::string> value(std::string_view id, std::string_view column);
  std::optional<std::string> class_of(std::string_view id) { return value(id, "noise_class"); }
  // A settings value read on the test's own connection; none when absent.
  std::optional<std::string> setting(std::string_view key);
};

}  // namespace ovel::store::testing
