// Mail progress (see progress.h).
#include "store/mail/progress.h"

#include <chrono>

#include <fmt/format.h>

#include "store/keys.h"
#include "store/mail/accounts.h"
#include "store/sentences.h"
#include "store/settings.h"
#include "text/time.h"

namespace ovel::store {
namespace {

constexpr std::string_view kDownloaded =
    "SELECT COUNT(*), COALESCE(SUM(detail_fetched_at IS NOT NULL), 0), COALESCE(SUM(detail_fetched_at >= ?2), 0),"
    " MAX(detail_fetched_at) FROM messages WHERE account = ?1";

constexpr std::string_view kWithText =
    "SELECT COUNT(*) FROM messages WHERE account = ?1 AND COALESCE(body, snippet) IS NOT NULL";

// One row per chain of the account that holds mail with text the stage
// takes (`taken`, over m: for the reading stage, human or transactional
// mail), or that the stage has visited: a chain waits when it holds such
// mail and its watermark is unset or older than the newest of it, and is
// done once `visited` holds, whatever came in since and however its mail
// was sorted since (a conversation read stays read).
std::string chain_stage(std::string_view watermark, std::string_view visited, std::string_view taken) {
  return fmt::format(
      "SELECT COUNT(*), COALESCE(SUM(waiting), 0), COALESCE(SUM(visited), 0) FROM ("
      "SELECT (MAX({2}) AND ({0} IS NULL OR MAX(CASE WHEN {2} THEN m.received_at END) > {0})) AS waiting,"
      " ({1}) AS visited, MAX({2}) AS taken"
      " FROM chains c JOIN messages m ON m.chain_id = c.id"
      " WHERE c.account = ?1 AND COALESCE(m.body, m.snippet) IS NOT NULL"
      " GROUP BY c.id) WHERE taken OR visited",
      watermark, visited, taken);
}

// New mail in a read chain clears its watermark (the triage pass reads it
// again from the start) but leaves the time of that reading; a summary
// stays, its watermark with it, when a chain only grew.
const std::string kReadStage = chain_stage("c.extracted_through_at",
                                           "COALESCE(c.extracted_through_at, c.extracted_at) IS NOT NULL",
                                           "m.noise_class IN ('human', 'transactional')");
const std::string kSummarisedStage = chain_stage("c.summary_through_at", "c.summary_through_at IS NOT NULL", "1");

constexpr std::string_view kChainTimes =
    "SELECT COALESCE(SUM(extracted_at >= ?2), 0), MAX(extracted_at),"
    " COALESCE(SUM(summary_updated_at >= ?2), 0), MAX(summary_updated_at),"
    " COALESCE(SUM(summary IS NOT NULL), 0) FROM chains WHERE account = ?1";

// The single row of an aggregate query, ready to read.
template <class... A>
Result<Stmt> one_row(Conn& conn, std::string_view sql, const A&... args) {
  auto st = conn.prepare(sql);
  if (!st) return fail(st.error());
  st->bind_all(args...);
  auto row = st->step();
  if (!row) return fail(row.error());
  if (!*row) return fail(fmt::format("no row from: {}", sql));
  return std::move(*st);
}

Status chain_totals(Conn& conn, const std::string& sql, std::string_view account, StageProgress& stage) {
  auto st = one_row(conn, sql, account);
  if (!st) return fail(st.error());
  stage.total = st->int64(0).value_or(0);
  stage.waiting = st->int64(1).value_or(0);
  stage.done = st->int64(2).value_or(0);
  return {};
}


}  // namespace

void to_json(text::Json& j, const StageProgress& p) {
  j = text::Json::object();
  j["done"] = p.done;
  j["total"] = p.total;
  j["waiting"] = p.waiting;
  j["lastHour"] = p.last_hour;
  j["lastAt"] = text::nullable(p.last_at);
}

void to_json(text::Json& j, const MailProgress& p) {
  j = text::Json::object();
  j["account"] = text::nullable(p.account);
  j["address"] = text::nullable(p.address);
  j["downloaded"] = p.downloaded;
  j["withText"] = p.with_text;
  j["read"] = p.read;
  j["summarised"] = p.summarised;
  j["withSummary"] = p.with_summary;
  j["waitingForUnlock"] = p.waiting_for_unlock;
  j["lastAttemptAt"] = text::nullable(p.last_attempt_at);
  j["lastTrouble"] = text::nullable(p.last_trouble);
  j["lastPartial"] = text::nullable(p.last_partial);
  j["textWaits"] = p.text_waits;
  j["measuredAt"] = p.measured_at;
}

Result<MailProgress> mail_progress(Store& store, std::string_view measured_at) {
  auto reader = store.read();
  if (!reader) return fail(reader.error());
  Conn& conn = reader->conn();
  auto scope = mail_account(conn);
  if (!scope) return fail(scope.error());
  auto instant = text::read_rfc3339(measured_at);
  if (!instant) return fail(fmt::format(fmt::runtime(sentence::kNotAnInstant), measured_at, instant.error()));
  const std::string hour_ago = text::iso_millis(*instant - std::chrono::seconds(3600));

  MailProgress p;
  p.measured_at = std::string(measured_at);
  if (!*scope) return p;
  const std::string& account = **scope;
  p.account = account;

  auto address = conn.scalar<std::string>("SELECT address FROM mail_accounts WHERE id = ?1", account);
  if (!address) return fail(address.error());
  p.address = std::move(*address);

  auto downloaded = one_row(conn, kDownloaded, account, hour_ago);
  if (!downloaded) return fail(downloaded.error());
  p.downloaded = StageProgress{.done = downloaded->int64(1).value_or(0),
                               .total = downloaded->int64(0).value_or(0),
                               .waiting = downloaded->int64(0).value_or(0) - downloaded->int64(1).value_or(0),
                               .last_hour = downloaded->int64(2).value_or(0),
                               .last_at = downloaded->text(3)};

  auto with_text = conn.scalar<std::int64_t>(kWithText, account);
  if (!with_text) return fail(with_text.error());
  p.with_text = with_text->value_or(0);

  if (auto s = chain_totals(conn, kReadStage, account, p.read); !s) return fail(s.error());
  if (auto s = chain_totals(conn, kSummarisedStage, account, p.summarised); !s) return fail(s.error());

  auto times = one_row(conn, kChainTimes, account, hour_ago);
  if (!times) return fail(times.error());
  p.read.last_hour = times->int64(0).value_or(0);
  p.read.last_at = times->text(1);
  p.summarised.last_hour = times->int64(2).value_or(0);
  p.summarised.last_at = times->text(3);
  p.with_summary = times->int64(4).value_or(0);

  if (p.address) {
    auto trouble = read_state(conn, key::kMailboxesLastTrouble);
    if (!trouble) return fail(trouble.error());
    p.waiting_for_unlock = *trouble && (*trouble)->find(kCredentialNotReleased) != std::string::npos;
    auto failure = read_state(conn, key::kMailboxesLastFailure);
    if (!failure) return fail(failure.error());
    if (!*failure) *failure = std::move(*trouble);
    if (*failure && !(*failure)->empty()) p.last_trouble = std::move(**failure);
    auto partial = read_state(conn, key::kMailboxesLastPartial);
    if (!partial) return fail(partial.error());
    if (*partial && !(*partial)->empty()) p.last_partial = std::move(**partial);
    auto steps = read_state(conn, key::kMailboxesLastPartialSteps);
    if (!steps) return fail(steps.error());
    // "body" is the mail pass's tag for a body fetch.
    p.text_waits = *steps && ("," + **steps + ",").find(",body,") != std::string::npos;
    auto attempt = read_state(conn, key::kMailboxesLastAttemptAt);
    if (!attempt) return fail(attempt.error());
    if (*attempt && !(*attempt)->empty()) p.last_attempt_at = std::move(**attempt);
  }
  return p;
}

}  // namespace ovel::store
