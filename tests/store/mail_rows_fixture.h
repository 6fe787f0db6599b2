// A fresh index for the tests of stored classes and correspondents, with
// messages written straight into `messages` by SQL, so that each test sets
// exactly the columns it is about (class, direction, list level, fetch time).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mail_write_fixture.h"

namespace ovel::store::testing {

// The founder's address in these tests (kept in owner.emails by own()).
inline constexpr std::string_view kMe = "me@founder.io";

// One row of `messages`. The defaults are a short personal note that the
// classifier answers human for.
struct MailRow {
  std::string id;
  std::string from = "ana@example.com";
  std::optional<std::string> subject = "Lunch on Thursday?";
  std::optional<std::string> to;
  std::optional<std::string> cc;
  std::string received_at = "2026-02-01T10:00:00.000Z";
  std::optional<std::string> snippet = "Are you free for lunch on Thursday? Ana";
  std::optional<std::string> body;
  std::optional<std::string> intent;
  std::optional<std::string> direction;
  std::optional<std::string> noise_class;
  std::optional<std::int64_t> bulk;
  std::optional<std::string> chain_id;
  std::optional<std::string> detail_fetched_at;
  std::string account = "acct";
};

// A message the founder sent (direction "out") to `to`, received at `at`.
MailRow sent_to(std::string id, std::string to, std::string at);

class MailRowsTest : public MailWriteTest {
 protected:
  void insert(const MailRow& row);
  // Makes kMe the founder's address.
  void own();
  // One column of one message as text; none for NULL or no such message.
  std::optional<std::string> value(std::string_view id, std::string_view column);
  std::optional<std::string> class_of(std::string_view id) { return value(id, "noise_class"); }
  // A settings value read on a connection of the test's own; none when absent.
  std::optional<std::string> setting(std::string_view key);
};

}  // namespace ovel::store::testing
