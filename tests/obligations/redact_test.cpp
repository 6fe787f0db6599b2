// One-time-code redaction: which digit runs and password values are hidden,
// which look-alikes (prices, years, order numbers, promo codes) are left, and
// that nothing comes back for a clean text.
#include "obligations/redact.h"

#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace ovel::obligations {
namespace {

TEST(RedactOneTimeCodes, HidesCodesAndPasswords) {
  struct Case {
    std::string_view text, redacted;
  } cases[] = {
      {"Your verification code is 482913.", "Your verification code is [code removed]."},
      {"PIN 4821", "PIN [code removed]"},
      {"Use 2FA token 55512 now", "Use 2FA token [code removed] now"},
      {"one-time passcode: 90210", "one-time passcode: [code removed]"},
      {"482913 is your Acme code", "[code removed] is your Acme code"},
      // Digits of another script are digits too.
      {"code \u0664\u0668\u0662\u0669", "code [code removed]"},
      {"password: hunter2", "password: [code removed]"},
      {"PWD=s3cr3t!, then log in", "PWD=[code removed], then log in"},
      {"passwd :  abc;def", "passwd :  [code removed];def"},
      // Both kinds: the digit codes first, then every password value.
      {"Code 1234; password: a1 and pwd: b2", "Code [code removed]; password: [code removed] and pwd: [code removed]"},
      // Two codes in one text, each judged by its own window.
      {"OTP 111111 or backup code 222222", "OTP [code removed] or backup code [code removed]"},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> out = redact_one_time_codes(c.text);
    ASSERT_TRUE(out.has_value()) << c.text;
    EXPECT_EQ(*out, c.redacted) << c.text;
  }
}

TEST(RedactOneTimeCodes, LeavesLookAlikesAlone) {
  for (std::string_view text : {
           "promo code 123456",
           "Use discount code 123456 at checkout",
           "PIN 2019",                      // a year
           "code #123456",                  // an order number
           "code $1234",                    // a price
           "code 12.5000",                  // after a decimal point
           "code 1234.50",                  // before a decimal part
           "code 1234:30",                  // a time
           "code 1234-5678",                // two runs joined by a hyphen
           "code 12345678901",              // more than ten digits
           "code 1234%",                    // a share
           "code 4821, then",               // a list or an amount: a comma after
           "code v12345",                   // part of a longer token
           "code 12345ab",
           "Meeting on 4821 Main Street",   // no code word near
           "password: [code removed]",      // an earlier marker
           "",
       }) {
    EXPECT_EQ(redact_one_time_codes(text), std::nullopt) << text;
  }
}

// The window reaches 48 bytes before the run and 32 after it.
TEST(RedactOneTimeCodes, CodeWordMustStandInsideTheWindow) {
  const std::string before_48 = "code" + std::string(44, ' ') + "123456";
  const std::string before_49 = "code" + std::string(45, ' ') + "123456";
  const std::string after_32 = "123456" + std::string(28, ' ') + "code";
  const std::string after_33 = "123456" + std::string(29, ' ') + "code";
  EXPECT_TRUE(redact_one_time_codes(before_48).has_value());
  EXPECT_EQ(redact_one_time_codes(before_49), std::nullopt);
  EXPECT_TRUE(redact_one_time_codes(after_32).has_value());
  EXPECT_EQ(redact_one_time_codes(after_33), std::nullopt);
  // A window edge that falls inside a character widens to the whole
  // character; cut there, the window would not be text at all.
  const std::string widened_start = "\u00e9 code" + std::string(42, ' ') + "123456";
  ASSERT_EQ(widened_start.find("123456") - 48, 1u);  // the second byte of "é"
  EXPECT_TRUE(redact_one_time_codes(widened_start).has_value());
  const std::string widened_end = "123456 code" + std::string(26, ' ') + "\u00e9";
  ASSERT_EQ(6u + 32u, widened_end.size() - 1);  // the end falls on the second byte of "é"
  EXPECT_TRUE(redact_one_time_codes(widened_end).has_value());
}

TEST(RedactOneTimeCodes, HarmlessCodePhrasesAreBlankedBeforeTheCodeWordTest) {
  // "zip code" is blanked, but another code word in the window still counts.
  EXPECT_EQ(redact_one_time_codes("zip code 94107"), std::nullopt);
  EXPECT_EQ(*redact_one_time_codes("zip code 94107 and your code 482913"),
            "zip code [code removed] and your code [code removed]");
}

TEST(RedactOneTimeCodes, SecondPassFindsNothing) {
  for (std::string_view text : {"password: hunter2", "Your verification code is 482913.", "PIN 4821 pwd=x"}) {
    const std::optional<std::string> once = redact_one_time_codes(text);
    ASSERT_TRUE(once.has_value()) << text;
    EXPECT_EQ(redact_one_time_codes(*once), std::nullopt) << *once;
  }
}

// A stray byte must not switch the rule off and leave a code in the clear.
TEST(RedactOneTimeCodes, InvalidUtf8IsReadWithReplacementCharacters) {
  const std::optional<std::string> out = redact_one_time_codes("\xff Your code is 482913");
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, "\uFFFD Your code is [code removed]");
  EXPECT_EQ(redact_one_time_codes("\xff no secrets"), std::nullopt);
}

TEST(RedactDigitCodes, LeavesPasswordsToTheSecondStep) {
  EXPECT_EQ(redact_digit_codes("password: hunter2"), std::nullopt);
  EXPECT_EQ(*redact_digit_codes("code 4821 password: 1234x"), "code [code removed] password: 1234x");
}

}  // namespace
}  // namespace ovel::obligations
