// The prose and boilerplate filters.
//
// The patterns are written for mail as it arrives: legal footers in their
// many corporate wordings, curly apostrophes (U+2019) beside straight ones
// ("don’t"), "e-mail" beside "email". Each is compiled once, on first use,
// and shared by every thread.
#include "summarise/prose.h"

#include <algorithm>
#include <array>

#include "text/regex.h"
#include "text/unicode.h"

namespace ovel::summarise {
namespace {

// Legal footers, wrong-recipient notices, unsubscribe and preference lines,
// browser-view lines and support-team offers.
constexpr std::string_view kFooter =
    R"re((?i)\b(not\s+the\s+(intended\s+)?(recipient|addressee)|intended\s+(solely|only|exclusively)\s+for\s+the\s+(use\s+of\s+the\s+)?(addressee|intended|named|individual|person|recipient)|(received|got)\s+this\s+(e-?mail|message|communication|transmission)\s+(by\s+mistake|in\s+error)|notify\s+the\s+sender\s+(immediately|at\s+once|by\s+(return|reply))|(strictly\s+)?prohibited\s+(to|from)\s+(read|cop|us|disclos|distribut|dissem|print|forward)|(disclosure|copying|distribution|dissemination)\b[^.]{0,80}\b(is|are)\s+(strictly\s+)?prohibited|(e-?mail|message|communication|transmission)\s+(\([^)]{0,40}\)\s+)?(and\s+(any|all)\s+(of\s+its\s+)?(attachments?|files?)[^.]{0,40}?\s+)?(is|are|may\s+be|may\s+contain|contains?)\s+(strictly\s+)?(confidential|privileged)|if\s+(you|this|it)\s+(did|do|does|have|has|had|was|were)\s*n[o'’]?t\s+(\w+\s+){0,2}?(make|made|perform(ed)?|authori[sz]ed?|initiated?|request(ed)?|carr(y|ied)\s+out|recogni[sz]e|attempt(ed)?|placed?|generated?|order(ed)?|sign(ed)?\s+up\s+for)\s+(this|these|that|such)\b|if\s+(this|it)\s+was\s*n[o'’]?t\s+you\b|if\s+you\s+did\s*n[o'’]?t\s+(sign\s+up|create\s+(an|this)\s+account)|click\s+here\s+to\s+unsubscribe|unsubscribe\s+(here|from\s+(this|these|our|all|future))|to\s+unsubscribe,?\s+(click|visit|go|use|follow)|to\s+stop\s+receiving|opt[\s-]out\s+of\s+(these|future|our|all)|(update|manage|change)\s+your\s+(e-?mail\s+|notification\s+|subscription\s+|communication\s+|mailing\s+)?preferences|you\s+(are|'re|’re)\s+receiving\s+this|view\s+(this|it|the)\s+(e-?mail\s+)?in\s+(your\s+|a\s+)?(web\s+)?browser|questions\?\s*(just\s+)?(reply|respond|hit\s+reply|write\s+back)\b|(just\s+)?(reply|respond)\s+to\s+this\s+e-?mail\s+if\s+you\s+have\s+(any\s+)?(questions?|queries|concerns?)|(our|the)\s+((customer\s+)?(support|success|care|help)\s+)?team\s+is\s+(always\s+)?(here|happy|ready|available|standing\s+by)\s+to\s+help))re";
// Offers of further information or help, at the start of the sentence.
constexpr std::string_view kOffer =
    R"re((?i)^\W*((should|if)\s+you\s+(require|need|have)\s+(any\s+)?(further\s+|more\s+|additional\s+|other\s+)?(information|questions?|queries|query|assistance|help|clarifications?|concerns?|issues?|problems?|feedback)|for\s+(any\s+)?(further\s+|more\s+|additional\s+)?(information|questions?|queries|query|assistance|help|support|clarifications?|concerns?)\b|(please\s+)?(feel\s+free|do\s*n[o'’]?t\s+hesitate)\s+to|in\s+case\s+(you\s+have\s+any|of\s+any)\s+(questions?|queries|query|concerns?|issues?)))re";
// Do-not-reply and machine-sent notices.
constexpr std::string_view kMachine =
    R"re((?i)\b((please\s+|kindly\s+)?do\s*n[o'’]?t\s+(reply|respond)\s+(to\s+)?(this|directly)|(please|kindly)\s+(do\s*n[o'’]?t|never)\s+(reply|respond)|auto(matic(ally)?)?[\s-]?generated\s+(e-?mail|message|notification)|(this|the)\s+(mailbox|inbox|e-?mail\s+address|address)\s+is\s+(not\s+monitored|unmonitored|unattended)|please\s+ignore\s+this\s+(e-?mail|message)|delete\s+(this|the)\s+(e-?mail|message|communication)))re";
// Pointers to a support desk or a ticket.
constexpr std::string_view kDesk =
    R"re((?i)\b(open\s+a\s+(support\s+)?ticket|submit\s+a\s+(support\s+)?(ticket|request)|(contact|reach\s+out\s+to|email|write\s+to|get\s+in\s+touch\s+with)\s+(our|the)\s+((customer\s+)?(support|success|care|help)(\s+desk)?|help\s*desk)(\s+team)?\b))re";
// An invitation to reply; the rest of the sentence is the group `rest`.
constexpr std::string_view kReply =
    R"re((?i)(^\W*|\bjust\s+)(hit\s+reply|(reply|respond)\s+to\s+this\s+e-?mail)\s*(?P<rest>.*)$)re";
// How a reply invitation goes on when it is only an offer.
constexpr std::string_view kOfferTail =
    R"re((?i)^((and|or)\s+(we|our|someone|a\s+member|one\s+of\s+us)|(if|when)\s+you\s+(have|need)|(and|or)\s+(open|submit|contact)|(and|to)\s+let\s+us\s+know))re";
// A web or mail link.
constexpr std::string_view kUrl =
    R"re((?i)(https?://|www\.)\S+|mailto:\S+)re";
// Follow-us, read-our-terms and terms-apply lines.
constexpr std::string_view kSocialOrLegal =
    R"re((?i)\b((follow|like|join|find|connect\s+with)\s+(us|\w+)\s+on\s+(facebook|twitter|x|instagram|linkedin|youtube|tiktok|threads|social(\s+media)?)\b|(read|view|see|review)\s+(our\s+(full\s+)?|the\s+full\s+)(terms|privacy|promo(tion(al)?)?\s+terms|offer\s+terms|policy|policies)\b|(terms\s+(&|and)\s+conditions|t\s*&\s*cs?)\s+apply\b))re";

const text::Regex& footer_re() {
  static const text::Regex re(kFooter);
  return re;
}
const text::Regex& offer_re() {
  static const text::Regex re(kOffer);
  return re;
}
const text::Regex& machine_re() {
  static const text::Regex re(kMachine);
  return re;
}
const text::Regex& desk_re() {
  static const text::Regex re(kDesk);
  return re;
}
const text::Regex& reply_re() {
  static const text::Regex re(kReply);
  return re;
}
const text::Regex& offer_tail_re() {
  static const text::Regex re(kOfferTail);
  return re;
}
const text::Regex& url_re() {
  static const text::Regex re(kUrl);
  return re;
}
const text::Regex& social_or_legal_re() {
  static const text::Regex re(kSocialOrLegal);
  return re;
}

// Headings under which corporate mail puts its legal text, in the form
// normalised_heading() gives them.
constexpr std::array<std::string_view, 8> kDisclaimerHeadings = {
    "disclaimer",           "legal notice",           "confidentiality",
    "legal disclaimer",     "email disclaimer",       "confidentiality notice",
    "privileged confidential", "privileged and confidential",
};

// Header lines of quoted or forwarded mail, in the capitalisation mail
// clients write them; "FROM:" in prose is the sender shouting, not a header.
constexpr std::array<std::string_view, 6> kQuotedHeaders = {"From:", "Sent:", "To:",
                                                            "Cc:",   "Subject:", "Date:"};

bool is_ascii(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Full lower-casing; for ASCII text that is ASCII lower-casing, which spares
// the library call on the great majority of mail lines.
std::string lower(std::string_view s) {
  return is_ascii(s) ? text::to_lower_ascii(s) : text::to_lower(s);
}

constexpr std::size_t kLongestHeading =
    std::ranges::max(kDisclaimerHeadings, {}, &std::string_view::size).size();

// Letters and digits kept (ASCII letters lower-cased, other letters as they
// are), everything else a blank, blanks collapsed: "Privileged & Confidential"
// -> "privileged confidential", "E-mail disclaimer" -> "e mail disclaimer".
// Every heading is short and ASCII, so most lines are settled after a few
// characters; this runs on every line of every message read.
bool is_disclaimer_heading(std::string_view line) {
  std::string normal;
  bool gap = false;
  // False once the line can no longer be a heading.
  const auto take = [&](char32_t c, bool alphanumeric) {
    if (!alphanumeric) {
      gap = true;
      return true;
    }
    if (c >= 0x80) return false;
    if (gap && !normal.empty()) normal.push_back(' ');
    gap = false;
    normal.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    return normal.size() <= kLongestHeading;
  };
  if (is_ascii(line)) {
    // In ASCII, Unicode's alphanumerics are exactly the letters and digits.
    for (const char c : line) {
      const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      if (!take(static_cast<char32_t>(c), alnum)) return false;
    }
  } else {
    for (const char32_t c : text::to_u32(line)) {
      if (!take(c, text::is_alphanumeric(c))) return false;
    }
  }
  return std::ranges::find(kDisclaimerHeadings, normal) != kDisclaimerHeadings.end();
}

bool has_alphanumeric(std::string_view s) {
  for (const char32_t c : text::to_u32(s)) {
    if (text::is_alphanumeric(c)) return true;
  }
  return false;
}

// Help-desk pointers, and reply invitations that only offer help ("Just hit
// reply.", "Reply to this email and we'll sort it out") as opposed to asking
// for something ("Reply to this email with the signed contract").
bool help_desk(std::string_view s) {
  if (desk_re().search(s)) return true;
  const auto reply = reply_re().find(s);
  if (!reply) return false;
  std::string_view rest = text::trim(reply->group("rest").value_or(""));
  for (bool cut = true; cut;) {
    cut = false;
    for (const std::string_view lead : {std::string_view(","), std::string_view("-"),
                                        std::string_view("\u2014")}) {
      if (rest.starts_with(lead)) {
        rest.remove_prefix(lead.size());
        cut = true;
      }
    }
  }
  rest = text::trim(rest);
  if (!has_alphanumeric(rest)) return true;
  return offer_tail_re().search(rest);
}

// A line that is links and at most two words of two or more letters
// ("https://x.example/a here").
bool links_only(std::string_view s) {
  if (!url_re().search(s)) return false;
  const std::string rest = url_re().replace_all(s, " ");
  int words = 0;
  std::size_t run = 0;
  for (const char32_t c : text::to_u32(rest)) {
    if (text::is_alphabetic(c)) {
      ++run;
      continue;
    }
    if (run >= 2) ++words;
    run = 0;
  }
  if (run >= 2) ++words;
  return words < 3;
}

enum class LineVerdict { kKeep, kDrop, kStop };

LineVerdict judge(std::string_view line, bool strip_footers) {
  if (line == "--") return LineVerdict::kStop;
  if (line.starts_with('>')) return LineVerdict::kDrop;
  const std::string lowered = lower(line);
  if (lowered.starts_with("on ") && lowered.ends_with("wrote:")) return LineVerdict::kStop;
  // The rule Outlook draws above the quoted message: 32 underscores.
  if (lowered.starts_with("________________________________")) return LineVerdict::kStop;
  if (lowered.find("---------- forwarded message") != std::string::npos ||
      lowered.find("begin forwarded message") != std::string::npos ||
      lowered.find("-----original message-----") != std::string::npos) {
    return LineVerdict::kStop;
  }
  if (strip_footers) {
    if (is_disclaimer_heading(line)) return LineVerdict::kStop;
    if (footer_re().search(line)) return LineVerdict::kDrop;
  }
  for (const std::string_view header : kQuotedHeaders) {
    if (line.starts_with(header)) return LineVerdict::kDrop;
  }
  if (line.empty()) return LineVerdict::kDrop;
  return LineVerdict::kKeep;
}

}  // namespace

std::string prose(std::string_view text, bool strip_footers) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    // Trimming also takes the carriage return of a CRLF break.
    const std::string_view line = text::trim(text.substr(pos, end - pos));
    pos = end + 1;
    switch (judge(line, strip_footers)) {
      case LineVerdict::kStop:
        return out;
      case LineVerdict::kDrop:
        break;
      case LineVerdict::kKeep:
        if (!out.empty()) out.push_back('\n');
        out.append(line);
        break;
    }
  }
  return out;
}

bool social_or_legal(std::string_view text) { return social_or_legal_re().search(text); }

bool is_boilerplate(std::string_view sentence) {
  const std::string_view s = text::trim(sentence);
  return footer_re().search(s) || offer_re().search(s) || machine_re().search(s) ||
         help_desk(s) || links_only(s) || social_or_legal(s);
}

}  // namespace ovel::summarise
