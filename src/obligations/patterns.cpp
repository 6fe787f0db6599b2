// The pattern texts of the obligation rules, exactly as the rules quote them.
// All but `seconds`, `digits` and the date shapes are case-insensitive; the
// engine reads \w, \d, \s and \b by Unicode (text/regex.h).
#include "obligations/patterns.h"

#include <array>

#include "obligations/clauses.h"
#include "obligations/security.h"

namespace ovel::obligations::patterns {

// Where a sentence breaks into clauses: a comma, semicolon or colon; a dash
// with one white-space character on each side; the word "then".
const text::Regex& split() {
  static const text::Regex re(R"re((?i)[,;:]|\s[-–—]\s|\bthen\b)re");
  return re;
}

// A clause that opens with a condition ("if", "once", "when", "feel free").
const text::Regex& opens() {
  static const text::Regex re(R"re((?i)^\W*(and\s+|but\s+|so\s+)?(if|once|should|when|whenever|in\s+case|(please\s+)?feel\s+free)\b)re");
  return re;
}

// An offer, an invitation or a plug: the writer gives, the reader need not act.
const text::Regex& offer() {
  static const text::Regex re(R"re((?i)\b(once\s+you(['’]ve|\s+have)?\s+(post(ed)?|publish(ed)?|share[sd]?\s+(it|this|that|the\s+post)|tweet(ed)?|sign(ed)?\s+up|join(ed)?|subscribe[sd]?|upgrade[sd]?|go(ne)?\s+live|went\s+live|launch(ed)?)\b|if\s+you(['’]re|\s+are)\s+(still\s+|at\s+all\s+|ever\s+)?(interested|keen|curious|an?\s+accredited\s+investor)\b|if\s+(still\s+)?interested\b|(if|should)\s+you(['’]d|\s+would)?\s+(like|love|wish|want|care)\s+to\s+(invest|join|explore|learn|try|hear|chat|connect|sign\s+up|subscribe|upgrade|participate|take\s+part|be\s+(featured|involved|part)|get\s+(involved|started|featured)|apply|collaborate|partner|discuss|meet|hop\s+on|jump\s+on|grab)\b|should\s+you\s+(wish|want|decide|choose|be\s+interested)\b|click(\s+on)?\s+(this|the|my|that|below|the\s+below)\s+link\b.{0,160}?\bto\s+(schedule|book|grab|pick|find|set\s+up)\b|(book|schedule|grab|pick|find|set\s+up)\s+(a\s+|an\s+|some\s+)?(time|slot|call|meeting|chat)\s+(directly\s+|direct\s+)?(on|in|into|via|through|using|from)\s+my\s+(calendar|calendly|cal|booking\s+page|schedule)\b|(schedule|book)\s+(a\s+|an\s+)?(meeting|call|time|slot)\s+direct(ly)?\b|(please\s+)?feel\s+free\s+to\s+(book|schedule|grab|pick)\b|if\s+you\s+(share|connect|link|sync)\s+your\s+calendar\b|book\s+(a|some)\s+(time|slot)\b|book\s+a\s+call\s+(with\s+(me|us)|on\s+my|in\s+my|via|using|through|here)\b|grab\s+(a|some)\s+time\b|here(['’]s|\s+is)\s+my\s+(calendar|calendly|booking|scheduling)\s+(link|page)\b|(you['’]ll|you\s+will)\s+(then\s+|now\s+|also\s+)?be\s+able\s+to\b|(will\s+be|get|be)\s+rewarded\b|rewarded\s+with\b|(win|earn|get|score)\s+(some\s+)?(cool\s+|sweet\s+|free\s+|exclusive\s+)?(merch|swag)\b|(read|check\s+out|look\s+at|watch)\s+(the|this|that|our|my|their)\s+(full\s+|latest\s+|new\s+|recent\s+)?(article|blog(\s+post)?|post|guide|piece|essay|write-?up|newsletter|video|podcast|episode|webinar|story)s?\b|worth\s+(a\s+)?(read|look|watch|listen)\b|here(['’]s|\s+is)\s+(a|the)\s+link\s+to\b|(want|need|like)\s+(my|our|some\s+of\s+my)\s+help\b|(happy|glad|here|around|available)\s+to\s+help\b|bring\s+me\s+(a|an|your|any|some|whatever)\b.{0,80}?\b(or|drafts?|notes?|ideas?|anything|whatever|nothing)\b|tell\s+me\s+(what|about\s+what)\s+you(['’]re|\s+are)\s+(building|working\s+on|making|up\s+to)\b|reply\s+(with\s+)?(["“”'‘’]\w{1,15}["“”'‘’]|(?-i:[A-Z0-9]{2,12})\s+(to|or|if|for)\b)|(i|we)(['’]d|\s+would)\s+(also\s+)?(be\s+)?(more\s+than\s+|very\s+|really\s+)?(glad|happy|delighted|keen|pleased|love)\s+to\b|(i['’]m|i\s+am|we['’]re|we\s+are)\s+(also\s+|always\s+|more\s+than\s+|very\s+)?(glad|happy|delighted|keen)\s+to\b|^\W*(happy|glad|delighted)\s+to\b|(succeeds?|succeed|works?\s+best|wins?|thrives?|pays\s+off|goes\s+well)\s+(only\s+)?(if|when)\s+you\b|(the\s+)?(best|founders|teams|companies|startups)\s+(who|that)\s+win\b))re");
  return re;
}

// An ask that waits on the reader's own wish or need.
const text::Regex& gated() {
  static const text::Regex re(R"re((?i)\b(if\s+you(['’]d|\s+would)\s+(like|prefer|rather|care|want)\b|if\s+you\s+(want|wish|prefer|like|choose|decide|fancy)\b|if\s+you(['’]re|\s+are)\s+(okay|ok|happy|comfortable|satisfied|fine)\s+with\b|if\s+you(['’]re|\s+are)\s+(ready|up\s+for)\b|(when|whenever)\s+you(['’]re|\s+are)\s+ready\b|should\s+you\s+(require|need|have|like|prefer)\b|(please\s+)?feel\s+free\s+to\b|in\s+case\s+you\s+(want|wish|need|would\s+like|['’]d\s+like)\b|if\s+you\s+need\b|if\s+you\s+have\s+(any\s+)?(further\s+|more\s+|other\s+)?(questions?|concerns?|queries)\b|if\s+you\s+no\s+longer\b|if\s+you\s+(did\s*n[o'’]?t|did\s+not|were\s*n[o'’]?t|were\s+not)\b|if\s+you\s+have\s*n[o'’]?t\s+(requested|authori[sz]ed|performed|initiated|signed\s+up)\b|if\s+(this|it)\s+(was\s*n[o'’]?t|was\s+not)\s+you\b|if\s+(it\s+)?(helps|useful|helpful)\b))re");
  return re;
}

// A sentence that asks, requests, sets a condition or hedges: it reports
// nothing as done.
const text::Regex& done_asks() {
  static const text::Regex re(R"re((?i)(\?|\b(please|kindly|pls|can\s+you|could\s+you|would\s+you|will\s+you|let\s+(me|us)\s+know|make\s+sure|remember\s+to|don['’]?t\s+forget|need\s+you|want\s+you|you\s+(need|must|should|have)\s+to)\b|\b(if|once|unless|until|when|whenever|as\s+soon\s+as)\b|\b(impression|possibly|perhaps|maybe|not\s+sure|unsure|thought|think|believe|supposed\s+to|meant\s+to|should\s+have|might|may\s+have|apparently|seem(s|ed)?|but\s+not|or\s+not|not\s+yet|yet\s+to)\b))re");
  return re;
}

// The action now rests with someone else: approval pending, an update available.
const text::Regex& notice() {
  static const text::Regex re(R"re((?i)\b((host|hosts|organi[sz]ers?|admin|administrator|moderator|owner|they|he|she)\s+(needs?|has|have)\s+to\s+(approve|review|confirm|accept)\b|(pending|awaiting)\s+(host\s+|admin\s+|organi[sz]er\s+)?(approval|review|confirmation)\b|(updates?|upgrades?|new\s+versions?)\s+(are\s+|is\s+)?available\b))re");
  return re;
}

// A state of being done ("it's live", "all done").
const text::Regex& state() {
  static const text::Regex re(R"re((?i)\b((is|are|it['’]s|that['’]s|everything['’]s|everything\s+is)\s+(now\s+|all\s+|finally\s+)?(done|live|complete|completed|finished|sorted|resolved|deployed|published|up\s+and\s+running)\b|(went|gone|is\s+now|are\s+now)\s+live\b|all\s+done\b))re");
  return re;
}

// A clock time with seconds. Case-sensitive: it has no letters.
const text::Regex& seconds() {
  static const text::Regex re(R"re(\b\d{1,2}:\d{2}:\d{2}\b)re");
  return re;
}

// A date directly followed by a clock time, as machines write them.
const text::Regex& iso_instant() {
  static const text::Regex re(R"re((?i)\d{4}-\d{2}-\d{2}[t ]\d{1,2}:\d{2})re");
  return re;
}

// A word by which an owed-by text names the founder.
const text::Regex& self_word() {
  static const text::Regex re(R"re((?i)\b(you|yourself|the user|user|me|myself|the founder|founder|the owner|owner)\b)re");
  return re;
}

// The writer commits to doing something ("I'll send", "let me check").
const text::Regex& commit() {
  static const text::Regex re(R"re((?i)\b(i(['’]ll|\s+will|\s+shall)\s+\w+|i(['’]m|\s+am)\s+(going\s+to|gonna)\s+\w+|i\s+can\s+have\s+(it|this|that|them|these|those|the)\b|let\s+me\s+(get|send|check|look|take|see|find|share|put|draft|prepare|follow|circle|loop|review|work|dig|sort|pull|ask|confirm|update|fix|handle|try|set|book|schedule|arrange|forward|reach|chase|grab|run|do|make|write|investigate|figure)\b))re");
  return re;
}

// The writer asks the reader, or waits on the reader, even while saying "I will".
const text::Regex& speaker_asks() {
  static const text::Regex re(R"re((?i)(\bi(['’]ll|\s+will|\s+shall)\s+(need|want|require|expect|wait|be\s+(waiting|needing|expecting|looking))\b|\bi(['’]d|\s+would)\s+(like|love|want|need|appreciate)\b|\b(need|want|like|love|ask|asking|require|expect|trust|count\s+on|rely\s+on|wait\s+for|waiting\s+for|await|awaiting|hear\s+from|look\s+forward\s+to)\s+(you|your)\b|\byou\s+to\b|\b(once|when|whenever|after|as\s+soon\s+as|until|till|if|unless|before)\s+(you|your)\b|\?))re");
  return re;
}

// A question put to the reader.
const text::Regex& question() {
  static const text::Regex re(R"re((?i)\b((could|can|would|will)\s+(you|we)\b|(i|we)\s+(wanted|want|would\s+like|['’]d\s+like|was\s+wondering|were\s+wondering|am\s+wondering|wonder)\s+(to\s+(ask|check|see|know)\s+)?(if|whether)\b|(wanted|want)\s+to\s+(ask|check)\s+(if|whether|when|what)\b|are\s+you\s+(available|free|around|open|able|okay|ok|happy|interested|up\s+for|still\s+(available|free|interested|up\s+for))\b|do\s+you\s+(have|know|want|mind|think|prefer|need)\b|does\s+.{1,40}?\s+work\s+for\s+you\b|(would|will)\s+it\s+be\s+possible\b|is\s+it\s+possible\b|let\s+(me|us)\s+know\s+(if|whether|when|what|which|how)\b|shall\s+we\b))re");
  return re;
}

// The writer offers to do something for the reader.
const text::Regex& offers_to_do() {
  static const text::Regex re(R"re((?i)\b((would|do)\s+you\s+(like|want)\s+(me|us)\s+to\b|(can|could|shall|should|may)\s+(i|we)\s+(send|share|forward|introduce|connect|loop|set\s+up|get|prepare|draft|follow|give|put|make)\b|(i|we)\s+(could|can|would|will)\s+(send|share|forward|introduce|connect|loop|set\s+up|get|prepare|draft|follow|give|put|make)\b|(i|we)(['’]ll|\s+will|\s+shall)\s+\w+))re");
  return re;
}

// Machine mail that advises or offers, with nothing lost by ignoring it.
const text::Regex& optional() {
  static const text::Regex re(R"re((?i)\b(you (may|might) (want|wish|like) to|consider (an? |the )?upgrad\w*|we (recommend|suggest|encourage)|we'd (recommend|suggest)|(it is|it's) recommended|you can (choose|opt) to|tips (to|for)|feel free to)\b)re");
  return re;
}

// Something at stake: a failure, an expiry, a payment, a deadline.
const text::Regex& stake() {
  static const text::Regex re(R"re((?i)\b(fail(s|ed|ure|ing)?|unsuccessful|declin(e|ed|ing)|reject(ed)?|bounced|unpaid|overdue|past due|outstanding|expir(e|es|ed|ing|y|ation)|lapse[sd]?|suspend(ed|ing)?|terminat(e|ed|ion)|deactivat\w*|locked|lock (your|the) account|disabled|revoked?|stop(s|ped)? working|no longer work\w*|interrupt(ed|ion|ions)?|los(e|ing) access|grace period|deadline|vulnerab\w*|new order|order #|\d+\s+(hours?|days?)\s+left|unable|(weren'?t|wasn'?t|were not|was not) able|couldn'?t|could not|(is|are|now|becomes?) due|due (on|by|in|today|tomorrow|date|\w+day)|(amount|balance|payment|invoice) due|rotate (your|the) (api )?(keys?|tokens?|credentials|secrets?))\b)re");
  return re;
}

// A run of 4 to 10 digits, of any script.
const text::Regex& digits() {
  static const text::Regex re(R"re(\d{4,10})re");
  return re;
}

// A word that announces a code.
const text::Regex& code_word() {
  static const text::Regex re(R"re((?i)\b(codes?|otps?|passcodes?|pass code|pins?|2fa|one[\s-]?time)\b)re");
  return re;
}

// Codes that are no secret (promo, postal, tracking...), blanked out of the
// window before the code word is looked for.
const text::Regex& not_a_code() {
  static const text::Regex re(R"re((?i)\b(qr|zip|postal|post|promo|promotional|discount|coupon|voucher|area|country|dialing|source|error|status|tracking|product|reference|ref|swift|sort|tax|hs)\s+codes?\b)re");
  return re;
}

// A password keyword, its separator, and its value. The value never starts
// with "[", so a marker written earlier is never redacted again.
const text::Regex& password() {
  static const text::Regex re(R"re((?i)\b(password|passwd|pwd)(\s*[:=]\s*)([^\s,;\[][^\s,;]*))re");
  return re;
}

// 2026-08-14: year, month, day.
const text::Regex& iso_date() {
  static const text::Regex re(R"re(\b(\d{4})-(\d{2})-(\d{2}))re");
  return re;
}

// "Aug 14", "August 14th, 2026": month word, day, optional year.
const text::Regex& month_day() {
  static const text::Regex re(R"re((?i)\b(jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)[a-z]*\.?\s+(\d{1,2})(?:st|nd|rd|th)?\b(?:\s*,?\s*(\d{4}))?)re");
  return re;
}

// "14 Aug", "14th of August 2026": day, month word, optional year.
const text::Regex& day_month() {
  static const text::Regex re(R"re((?i)\b(\d{1,2})(?:st|nd|rd|th)?\s+(?:of\s+)?(jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)[a-z]*\.?(?:\s*,?\s*(\d{4}))?\b)re");
  return re;
}

// "14/8", "8/14/2026": two numbers and an optional year.
const text::Regex& slash_date() {
  static const text::Regex re(R"re(\b(\d{1,2})/(\d{1,2})(?:/(\d{1,4}))?\b)re");
  return re;
}

// The message day itself.
const text::Regex& today() {
  static const text::Regex re(R"re((?i)\b(today|tonight)\b)re");
  return re;
}

// The day after the message day.
const text::Regex& tomorrow() {
  static const text::Regex re(R"re((?i)\btomorrow\b)re");
  return re;
}

// A weekday name or its abbreviation.
const text::Regex& weekday() {
  static const text::Regex re(R"re((?i)\b(monday|mon|tuesday|tues|tue|wednesday|weds|wed|thursday|thurs|thur|thu|friday|fri|saturday|sat|sunday|sun)\b)re");
  return re;
}

// The end of the message day's month.
const text::Regex& month_end() {
  static const text::Regex re(R"re((?i)(\bend\s+of\s+(the\s+|this\s+|current\s+)?month\b|\bthis\s+month\b|\bmonth[-\s]end\b))re");
  return re;
}

// End of day, close of business, a clock time: the message day.
const text::Regex& same_day() {
  static const text::Regex re(R"re((?i)(\b(eod|cob|eob)\b|\bend\s+of\s+(the\s+)?(business\s+)?day\b|\bclose\s+of\s+business\b|\b\d{1,2}(:\d{2})?\s*(am|pm)\b|\b\d{1,2}:\d{2}\b))re");
  return re;
}

std::string completion_pattern(std::string_view verb) {
  std::string alternatives;
  for (const std::string& form : completed_forms(verb)) {
    if (!alternatives.empty()) alternatives += '|';
    alternatives += text::regex_escape(form);
  }
  constexpr std::size_t slot = kCompletionTemplate.find("{}");
  std::string pattern(kCompletionTemplate.substr(0, slot));
  pattern.append(alternatives).append(kCompletionTemplate.substr(slot + 2));
  return pattern;
}

std::span<const Cell> cells() {
  static constexpr std::array kCells = {
      Cell{"split", &split},
      Cell{"opens", &opens},
      Cell{"offer", &offer},
      Cell{"gated", &gated},
      Cell{"done_asks", &done_asks},
      Cell{"notice", &notice},
      Cell{"state", &state},
      Cell{"seconds", &seconds},
      Cell{"iso_instant", &iso_instant},
      Cell{"self_word", &self_word},
      Cell{"commit", &commit},
      Cell{"speaker_asks", &speaker_asks},
      Cell{"question", &question},
      Cell{"offers_to_do", &offers_to_do},
      Cell{"optional", &optional},
      Cell{"stake", &stake},
      Cell{"digits", &digits},
      Cell{"code_word", &code_word},
      Cell{"not_a_code", &not_a_code},
      Cell{"password", &password},
      Cell{"iso_date", &iso_date},
      Cell{"month_day", &month_day},
      Cell{"day_month", &day_month},
      Cell{"slash_date", &slash_date},
      Cell{"today", &today},
      Cell{"tomorrow", &tomorrow},
      Cell{"weekday", &weekday},
      Cell{"month_end", &month_end},
      Cell{"same_day", &same_day},
      Cell{"security", &security_rule},
  };
  return kCells;
}

}  // namespace ovel::obligations::patterns
