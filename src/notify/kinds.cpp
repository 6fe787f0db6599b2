// The kinds and their rules (see kinds.h).
#include "notify/kinds.h"

#include "notify/sentences.h"
#include "obligations/security.h"

namespace ovel::notify {
namespace {

// Holds the fixed texts and urgency of each kind, and sorts subjects into kinds by regular
// expression. The text lookups index one table by the enum's value, while kind_of() walks the
// alert rules in order and takes the first match. A second list holds the patterns that mark a
// matter as settled, reached by kind through rules::resolution(). The patterns are function-local
// statics, so the pointers in the rule lists stay good after the call that built them returns.
struct Texts {
  std::string_view name, title, why;
  bool urgent;
};

// The rows must stand in the order of the Kind enumerators: build_failed has the value 3 and so
// reads the fourth row. The array's size follows kKinds, but two swapped rows would still compile
// and give each kind the other's texts.
constexpr std::array<Texts, kKinds.size()> kTexts = {{
    {"security", "Security alert", sentence::kWhySecurity, true},
    {"down", "Something is down", sentence::kWhyDown, true},
    {"payment_failed", "A payment failed", sentence::kWhyPaymentFailed, true},
    {"build_failed", "A build failed", sentence::kWhyBuildFailed, false},
    {"expiring", "Something is expiring", sentence::kWhyExpiring, false},
    {"order", "New order", sentence::kWhyOrder, false},
    {"lead", "New lead", sentence::kWhyLead, false},
}};

const Texts& texts(Kind k) { return kTexts[static_cast<std::size_t>(k)]; }

}  // namespace

std::string_view name(Kind k) { return texts(k).name; }
std::string_view title(Kind k) { return texts(k).title; }
std::string_view why(Kind k) { return texts(k).why; }
bool urgent(Kind k) { return texts(k).urgent; }

// Compares with the same names that are written to the log, so changing a name in the table would
// make rows stored under the old one parse as none.
std::optional<Kind> parse_kind(std::string_view stored) {
  for (Kind k : kKinds)
    if (name(k) == stored) return k;
  return std::nullopt;
}

namespace rules {

std::span<const Rule> alerts() {
  static const text::Regex down(
      R"re((?i)(\b(is|went|are) down\b|\bdown(time)? alert|outage|monitor .{0,40}\bdown\b|\bincident\b.{0,20}(opened|triggered|started)))re");
  static const text::Regex payment(
      R"re((?i)(payment .{0,30}(failed|declined|unsuccessful|could not|couldn'?t|rejected|reversed|returned)|(invoice|payment|bill) .{0,20}(overdue|past due)|\bpast due\b|card .{0,20}declined|charge (failed|declined)))re");
  static const text::Regex build(
      R"re((?i)((build|deploy(ment)?|pipeline|workflow|run|job|check|release)s? .{0,40}(failed|failing|broke|broken|errored)|failed (build|deploy(ment)?|run|job)|\bci\b.{0,20}fail))re");
  static const text::Regex expiring(
      R"re((?i)(expir(es|ing) (soon|today|tomorrow|in \d+)|about to expire|will expire|has expired|(certificate|domain|card|subscription|licen[cs]e|token|plan) .{0,30}(expir|renew(al)? (required|needed|failed))))re");
  static const text::Regex order(
      R"re((?i)(\bnew order\b|you('ve| have) (a new|received an?) order|\border #?\s?\w+ (was |has been )?(placed|received)))re");
  static const text::Regex lead(
      R"re((?i)(\bnew (lead|inquiry|enquiry|contact|form submission|submission|sign-?up|customer|trial)\b|(contact|form) (form )?submission|\brequest(ed)? a (demo|call|quote)\b))re");
  // The order settles overlaps. "Build failed: payment declined" fits both the payment and the
  // build pattern and becomes payment_failed, unless the security rule takes it first.
  static const std::array<Rule, 7> kRules = {{
      {Kind::security, &obligations::security_rule()},
      {Kind::down, &down},
      {Kind::payment_failed, &payment},
      {Kind::build_failed, &build},
      {Kind::expiring, &expiring},
      {Kind::order, &order},
      {Kind::lead, &lead},
  }};
  return kRules;
}

std::span<const Rule> resolutions() {
  static const text::Regex payment(
      R"re((?i)(payment .{0,30}(received|successful|succeeded|processed|confirmed|complete[d]?)|(successful|received|confirmed) payment|\breceipt\b|thank(s| you) for your payment|(invoice|bill) .{0,20}\bpaid\b|has been paid|payment method (was |has been )?updated))re");
  static const text::Regex down(
      R"re((?i)(\[(up|resolved|recovered)\]|\b(is|are|back) (back )?up\b|back (up|online)|\b(resolved|recovered|restored)\b|fully operational|incident .{0,20}(closed|resolved)))re");
  static const text::Regex build(
      R"re((?i)((build|deploy(ment)?|pipeline|workflow|run|job|check|release)s? .{0,40}(passed|succeeded|successful|fixed|recovered|green)|\bfixed\b|\bsucceeded\b))re");
  static const text::Regex expiring(
      R"re((?i)(\brenewed\b|renewal .{0,20}(successful|succeeded|complete[d]?|confirmed)|(has been|was) (renewed|extended)|successfully renewed))re");
  static const text::Regex order(R"re((?i)(order .{0,30}(cancel+ed|refunded)|\b(cancel+ation|refund) .{0,20}order))re");
  // The order has no effect on resolution(), which looks a rule up by its kind, as long as each
  // kind appears once.
  static const std::array<Rule, 5> kRules = {{
      {Kind::payment_failed, &payment},
      {Kind::down, &down},
      {Kind::build_failed, &build},
      {Kind::expiring, &expiring},
      {Kind::order, &order},
  }};
  return kRules;
}

// Security and lead get null here, which callers must test for before they search.
const text::Regex* resolution(Kind k) {
  for (const Rule& r : resolutions())
    if (r.kind == k) return r.pattern;
  return nullptr;
}

}  // namespace rules

std::optional<Kind> kind_of(std::optional<std::string_view> noise_class, std::string_view subject) {
  // An absent class compares unequal to both strings, so a message without a class has no kind.
  if (noise_class != "notification" && noise_class != "transactional") return std::nullopt;
  for (const rules::Rule& r : rules::alerts())
    if (r.pattern->search(subject)) return r.kind;
  return std::nullopt;
}

}  // namespace ovel::notify
