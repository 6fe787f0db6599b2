// Reading a copy of the WhatsApp client's database (see read.h).
#include "ingest/whatsapp/read.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <utility>

#include "ingest/whatsapp/sentences.h"
#include "store/sqlite.h"

namespace ovel::ingest::whatsapp {
namespace {

using Type = store::Stmt::Type;

constexpr std::string_view kQuery =
    "SELECT m.ZSTANZAID, s.ZCONTACTJID, s.ZPARTNERNAME, m.ZISFROMME, m.ZMESSAGEDATE, m.ZMESSAGETYPE, m.ZTEXT, "
    "gm.ZMEMBERJID, COALESCE(NULLIF(gm.ZCONTACTNAME, ''), NULLIF(gm.ZFIRSTNAME, '')), pnm.ZPUSHNAME, "
    "pnd.ZPUSHNAME "
    "FROM ZWAMESSAGE m "
    "JOIN ZWACHATSESSION s ON s.Z_PK = m.ZCHATSESSION "
    "LEFT JOIN ZWAGROUPMEMBER gm ON gm.Z_PK = m.ZGROUPMEMBER "
    "LEFT JOIN ZWAPROFILEPUSHNAME pnm ON pnm.ZJID = gm.ZMEMBERJID "
    "LEFT JOIN ZWAPROFILEPUSHNAME pnd ON pnd.ZJID = s.ZCONTACTJID "
    "WHERE m.ZMESSAGEDATE > ?1 AND m.ZSTANZAID IS NOT NULL "
    "ORDER BY m.ZMESSAGEDATE ASC";

// The client's names for the query's columns, as a type error names them.
constexpr std::string_view kColumns[] = {
    "ZSTANZAID",
    "ZCONTACTJID",
    "ZPARTNERNAME",
    "ZISFROMME",
    "ZMESSAGEDATE",
    "ZMESSAGETYPE",
    "ZTEXT",
    "ZMEMBERJID",
    "ZCONTACTNAME or ZFIRSTNAME",
    "ZPUSHNAME of the sender",
    "ZPUSHNAME of the chat",
};

std::string_view type_name(Type t) {
  switch (t) {
    case Type::integer:
      return sentence::kTypeInteger;
    case Type::real:
      return sentence::kTypeReal;
    case Type::text:
      return sentence::kTypeText;
    case Type::blob:
      return sentence::kTypeBlob;
    case Type::null:
      break;
  }
  return "NULL";
}

// Column reads that refuse a value of a type the client never writes there.
// NULL reads as none everywhere; whether a none is acceptable is the rules'
// business.
class Columns {
 public:
  explicit Columns(const store::Stmt& st) : st_(st) {}

  Result<std::optional<std::string>> text(int col) const {
    const Type t = st_.type(col);
    if (t == Type::null) return std::nullopt;
    if (t != Type::text) return refuse(col, t, sentence::kExpectText);
    return st_.text(col);
  }
  Result<std::optional<std::int64_t>> integer(int col) const {
    const Type t = st_.type(col);
    if (t == Type::null) return std::nullopt;
    if (t != Type::integer) return refuse(col, t, sentence::kExpectInteger);
    return st_.int64(col);
  }
  // A date column declared TIMESTAMP keeps whole values as integers.
  Result<std::optional<double>> number(int col) const {
    const Type t = st_.type(col);
    if (t == Type::null) return std::nullopt;
    if (t != Type::integer && t != Type::real) return refuse(col, t, sentence::kExpectNumber);
    return st_.real(col);
  }

 private:
  static std::unexpected<std::string> refuse(int col, Type t, std::string_view expected) {
    return fail(fmt::format(fmt::runtime(sentence::kUnexpectedType), type_name(t),
                            kColumns[static_cast<std::size_t>(col)], expected));
  }
  const store::Stmt& st_;
};

Result<RawRow> raw_row(const store::Stmt& st) {
  const Columns c(st);
  RawRow r;
  auto stanza = c.text(0);
  if (!stanza) return fail(stanza.error());
  r.stanza_id = stanza->value_or(std::string());  // the query leaves out NULL ids
  auto contact = c.text(1);
  if (!contact) return fail(contact.error());
  r.contact_jid = std::move(*contact);
  auto partner = c.text(2);
  if (!partner) return fail(partner.error());
  r.partner_name = std::move(*partner);
  auto from_me = c.integer(3);
  if (!from_me) return fail(from_me.error());
  r.is_from_me = from_me->value_or(0) != 0;
  auto date = c.number(4);
  if (!date) return fail(date.error());
  r.message_date = *date;
  auto type = c.integer(5);
  if (!type) return fail(type.error());
  r.message_type = type->value_or(0);

  std::optional<std::string>* texts[] = {&r.text, &r.member_jid, &r.member_name, &r.member_push_name,
                                         &r.contact_push_name};
  for (int i = 0; i < 5; ++i) {
    auto v = c.text(6 + i);
    if (!v) return fail(v.error());
    *texts[i] = std::move(*v);
  }
  return r;
}

enum class Kind { dm, group };

// The JID rule: the part after the last '@', compared exactly.
std::optional<Kind> chat_kind(std::string_view jid) {
  const auto at = jid.rfind('@');
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view suffix = jid.substr(at + 1);
  if (suffix == kPersonSuffix || suffix == kLinkedIdSuffix) return Kind::dm;
  if (suffix == kGroupSuffix) return Kind::group;
  return std::nullopt;
}

std::optional<std::string> first_present(std::initializer_list<const std::optional<std::string>*> candidates) {
  for (const auto* c : candidates)
    if (*c) return *c;
  return std::nullopt;
}

}  // namespace

double watermark_date(const std::optional<std::string>& newest_sent_at) {
  constexpr double kEverything = -std::numeric_limits<double>::infinity();
  if (!newest_sent_at) return kEverything;
  const auto t = text::parse_rfc3339(*newest_sent_at);
  if (!t) return kEverything;
  using namespace std::chrono;
  const auto secs = floor<seconds>(*t);
  const auto millis = floor<milliseconds>(*t - secs).count();
  // The whole seconds move to the client's scale before the fraction is
  // added, so the sum rounds once, at the scale of the dates it is compared
  // with: a stored date in whole milliseconds then equals its watermark.
  return static_cast<double>(secs.time_since_epoch().count() - kEpochOffset) + static_cast<double>(millis) / 1000.0;
}

std::optional<text::Instant> message_instant(double date) {
  if (!std::isfinite(date)) return std::nullopt;
  // Split before shifting to 1970: date + kEpochOffset as a double would
  // round the fraction to the sum's coarser steps.
  const double whole = std::floor(date);
  constexpr double kSecondsLimit = 9.3e9;  // past any Instant, well inside int64
  if (whole < -kSecondsLimit || whole > kSecondsLimit) return std::nullopt;
  const auto fraction_ns = static_cast<std::int64_t>(std::llround((date - whole) * 1e9));  // 0 ..= 10^9
  const __int128 ns =
      (static_cast<__int128>(static_cast<std::int64_t>(whole)) + kEpochOffset) * 1'000'000'000 + fraction_ns;
  if (ns < std::numeric_limits<std::int64_t>::min() || ns > std::numeric_limits<std::int64_t>::max())
    return std::nullopt;
  return text::Instant(std::chrono::nanoseconds(static_cast<std::int64_t>(ns)));
}

std::optional<store::WaMessage> to_message(RawRow row) {
  if (!row.contact_jid) return std::nullopt;
  const auto kind = chat_kind(*row.contact_jid);
  if (!kind) return std::nullopt;
  if (std::ranges::find(kSkippedTypes, row.message_type) != std::end(kSkippedTypes)) return std::nullopt;
  if (!row.message_date) return std::nullopt;
  const auto at = message_instant(*row.message_date);
  if (!at) return std::nullopt;

  store::WaMessage m;
  m.id = std::move(row.stanza_id);
  m.session_jid = *row.contact_jid;
  m.session_kind = *kind == Kind::dm ? "dm" : "group";
  m.chain_id = "wa:" + *row.contact_jid;
  if (!row.is_from_me) {
    if (row.member_jid) {
      m.sender_jid = row.member_jid;
    } else if (*kind == Kind::dm) {
      m.sender_jid = row.contact_jid;
    }
    m.sender_name =
        *kind == Kind::dm
            ? first_present({&row.member_name, &row.member_push_name, &row.partner_name, &row.contact_push_name})
            : first_present({&row.member_name, &row.member_push_name});
  }
  m.session_name = std::move(row.partner_name);
  m.is_from_me = row.is_from_me;
  m.sent_at = text::iso_millis(*at);
  m.msg_type = row.message_type;
  if (row.text && !row.text->empty()) m.text = std::move(row.text);
  return m;
}

Result<std::vector<store::WaMessage>> read_messages(const std::filesystem::path& copy, double watermark,
                                                    std::stop_token stop) {
  // An absolute path: the connection allows URI names, and a relative
  // scratch folder named "file:..." must still be a file name.
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::absolute(copy, ec);
  auto conn = store::Conn::open_read_only((ec ? copy : path).string());
  if (!conn) return fail(conn.error());
  conn->stop_on(std::move(stop));
  auto st = conn->prepare(kQuery);
  if (!st) return fail(st.error());
  st->bind(1, watermark);

  std::vector<store::WaMessage> out;
  Status walked = st->rows([&](const store::Stmt& row) -> Status {
    auto raw = raw_row(row);
    if (!raw) return fail(raw.error());
    if (auto m = to_message(std::move(*raw))) out.push_back(std::move(*m));
    return {};
  });
  if (!walked) return fail(walked.error());
  return out;
}

}  // namespace ovel::ingest::whatsapp
