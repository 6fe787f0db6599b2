/*
 * Feeds raw header blocks to bulk_of_headers() and checks which of three levels comes back, then
 * checks the mapping between levels and integers. The cases cover field names in any case, folded
 * lines, mixed line ends, invalid bytes and the blank line that ends the headers.
 */
#include "noise/bulk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ovel::noise {
namespace {

TEST(BulkOfHeaders, Table) {
  struct Case {
    const char* why;
    std::string raw;
    // This must come before the using enum below, after which the bare name Bulk means the
    // enumerator and no longer the type.
    Bulk level;
  };
  using enum Bulk;
  // List wins over Bulk whichever field comes first. A folded value belongs to the field above it,
  // so in the garbage row the line without a colon closes Precedence while its value is still
  // empty, and the later bulk has nothing to join: Plain.
  const std::vector<Case> cases = {
      {"empty", "", Plain},
      {"no list fields", "From: ann@acme.io\r\nSubject: hi\r\n", Plain},
      {"unsubscribe alone", "List-Unsubscribe: <mailto:u@acme.io>\r\n", Bulk},
      {"unsubscribe and list id",
       "List-Unsubscribe: <mailto:u@acme.io>\r\nList-Id: <a.acme.io>\r\n", List},
      {"list id first", "List-Id: <a.acme.io>\r\nPrecedence: bulk\r\n", List},
      {"precedence Bulk", "Precedence: Bulk\r\n", Bulk},
      {"precedence JUNK", "Precedence:JUNK\r\n", Bulk},
      {"precedence list", "Precedence: list\r\n", List},
      {"precedence first-class", "Precedence: first-class\r\n", Plain},
      {"server's capitals", "LIST-ID: <a.acme.io>\r\n", List},
      {"lower case", "list-id: <a.acme.io>\n", List},
      {"space before the colon", "List-Id : <a.acme.io>\n", List},
      {"empty value still counts", "List-Unsubscribe:\r\n", Bulk},
      {"a longer name", "List-Unsubscribe-Post: List-Unsubscribe=One-Click\r\n", Plain},
      {"folded list id", "Subject: x\r\nList-Id:\r\n <announce.acme.io>\r\n", List},
      {"folded precedence value", "Precedence:\r\n\tbulk\r\n", Bulk},
      {"fold of another field", "X-Note: a\r\n\tList-Id: b\r\n", Plain},
      {"continuation with nothing pending", " List-Id: b\r\n", Plain},
      {"a line without a colon ends the pending field", "Precedence:\r\ngarbage\r\n bulk\r\n",
       Plain},
      {"LF only", "Subject: x\nList-Id: <a>\n", List},
      {"several carriage returns", "Precedence: junk\r\r\n", Bulk},
      {"list id only in the body", "Subject: x\r\n\r\nList-Id: <a.acme.io>\r\n", Plain},
      {"blank line of only a carriage return", "Subject: x\r\n\r\nPrecedence: bulk", Plain},
      {"invalid bytes in a value", "Subject: \xff\xfe caf\xe9\r\nList-Id: <a>\r\n", List},
      {"invalid bytes in a folded value", "List-Unsubscribe: <a>\r\n \xc3\r\n", Bulk},
      {"no final line end", "Precedence: bulk", Bulk},
  };
  for (const Case& c : cases) EXPECT_EQ(bulk_of_headers(c.raw), c.level) << c.why;
}

TEST(BulkOfHeaders, StoredNumbers) {
  EXPECT_EQ(bulk_from_number(0), Bulk::Plain);
  EXPECT_EQ(bulk_from_number(1), Bulk::Bulk);
  EXPECT_EQ(bulk_from_number(2), Bulk::List);
  // Numbers on either side of 0 to 2 give no level rather than falling back to Plain.
  EXPECT_EQ(bulk_from_number(3), std::nullopt);
  EXPECT_EQ(bulk_from_number(-1), std::nullopt);
  // Pins the cast in the other direction too, so reordering the enumerators fails here.
  EXPECT_EQ(static_cast<int>(Bulk::List), 2);
}

}  // namespace
}  // namespace ovel::noise
