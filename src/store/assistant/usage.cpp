// Model usage per day, provider and flavour (see usage.h).
#include "store/assistant/usage.h"

namespace ovel::store {
namespace {

// Keeps running token counts and answers a day's sum for one provider. In the conflict branch a
// bare column is the stored value and `excluded` the offered one: a row of 100 in, 20 out, 1 call
// that gets 30 and 5 becomes 130, 25, 2, and adds 155 to the total.
constexpr std::string_view kAdd =
    "INSERT INTO model_usage (day, provider, flavour, input_tokens, output_tokens, calls) "
    "VALUES (?1, ?2, ?3, ?4, ?5, 1) ON CONFLICT(day, provider, flavour) DO UPDATE SET "
    "input_tokens = input_tokens + excluded.input_tokens, output_tokens = output_tokens + excluded.output_tokens, "
    "calls = calls + 1";

// SUM over no rows is NULL, so COALESCE makes a day without calls 0.
constexpr std::string_view kTotal =
    "SELECT COALESCE(SUM(input_tokens + output_tokens), 0) FROM model_usage WHERE day = ?1 AND provider = ?2";

}  // namespace

Status usage_add(Store& store, std::string_view day, std::string_view provider, std::string_view flavour,
                 std::int64_t input_tokens, std::int64_t output_tokens) {
  auto guard = store.lock();
  if (!guard) return fail(guard.error());
  auto n = guard->conn().run(kAdd, day, provider, flavour, input_tokens, output_tokens);
  if (!n) return fail(n.error());
  return {};
}

Result<std::int64_t> usage_total(Store& store, std::string_view day, std::string_view provider) {
  auto reader = store.read();
  if (!reader) return fail(reader.error());
  auto total = reader->conn().scalar<std::int64_t>(kTotal, day, provider);
  if (!total) return fail(total.error());
  return total->value_or(0);
}

}  // namespace ovel::store
