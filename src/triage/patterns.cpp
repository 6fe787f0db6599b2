// The pattern texts of claim screening, exactly as the cascade quotes them.
// The engine reads \w, \W, \d, \s and \b by Unicode and ^ at the start of
// the text only (text/regex.h).
#include "triage/patterns.h"

#include <array>

namespace ovel::triage::patterns {

// Keeps a set of regular expressions, each built on the first call of its accessor and then shared
// by later callers; C++ makes that first construction safe between threads. A table at the end
// pairs the accessors' addresses with their names, so that listing the patterns builds none of
// them. A pattern added here needs its row there to be listed.
const text::Regex& ask_or_trouble() {
  static const text::Regex re(R"re((?i)\b(please|kindly|pls|request(ed|ing)?|required|require|need(ed|s)?|can you|could you|would you|will you|when will|when can|any update|provide|share|send|submit|confirm|approve|arrange|ensure|revert|waiting for|awaiting|follow(ing)? up|expedite|unable|weren'?t able|was not able|couldn'?t|cannot|can'?t|fail(ed|ure|ing)?|unsuccessful|declin(ed|e)|reject(ed)?|expir(e|es|ed|ing|y)|overdue|suspend(ed)?|error|outage|not working|unavailable|blocked|breach|unauthori[sz]ed)\b)re");
  return re;
}

const text::Regex& attendance() {
  static const text::Regex re(R"re((?i)^\s*(please\s+)?(attend|join|be (present|available) (for|at)|mark (your )?calendar|participate in|show up (for|at)|dial in(to)?)\b)re");
  return re;
}

const text::Regex& conjunction() {
  // The comma and semicolon stand outside the word boundaries: in "send it, then call" a blank
  // follows the comma, so a \b after it would fail.
  static const text::Regex re(R"re((?i)\b(and|then|plus|also)\b|[,;])re");
  return re;
}

const text::Regex& deliverable() {
  static const text::Regex re(R"re((?i)\b(send|share|prepare|submit|provide|deliver|approve|sign|review|circulate|present|demo|upload|draft|confirm)\b)re");
  return re;
}

const text::Regex& act() {
  // Three ways to match: a listed verb, a modal or "to" with whatever word follows, or a word's
  // ending alone. So "to Monday" and "date" match as well as "send".
  static const text::Regex re(R"re((?i)\b(send|reply|respond|review|confirm|approve|share|provide|submit|prepare|draft|update|check|verify|resolve|fix|schedule|book|arrange|create|add|remove|renew|top up|pay|sign|follow|contact|email|call|ask|tell|give|get|make|set|log ?in|subscribe|cancel|attend|join|read|write|deliver|circulate|present|upload|merge|deploy|test|investigate|decide|choose|pick|find|look|start|finish|complete|close|open|accept|decline|escalate|forward)\b|\b(to|will|must|should|need to|needs to|have to|has to|can|could|would)\s+\w+|\w+(ate|ise|ize|ify)\b)re");
  return re;
}

const text::Regex& contact_verb() {
  // The match also takes in one preposition and the blanks after it: in "Please reply to Anna" it
  // ends just before "Anna".
  static const text::Regex re(R"re((?i)^\s*(please\s+)?(reply|respond|get back|follow[- ]?up|circle back|check in|touch base|ping|email|message|contact|reach out|write back|answer)\b(\s+(to|with|on|about))?\s*)re");
  return re;
}

const text::Regex& address_or_possessive() {
  static const text::Regex re(R"re((?i)[\w.+-]+@[\w.-]+|\b\w+'s\b)re");
  return re;
}

// Case-sensitive: a capital letter is the point.
const text::Regex& capitalised() {
  static const text::Regex re(R"re(\b[A-Z][a-zA-Z]*\b)re");
  return re;
}

const text::Regex& listed_step() {
  // The blank after the marker is required, so "2. Call" matches but "3.5 million" does not; three
  // digits, as in "100. ", are too many.
  static const text::Regex re(R"re(^\s*([-*\x{2022}\x{2023}\x{25E6}\x{2043}]|\d{1,2}[.)])\s)re");
  return re;
}

const text::Regex& first_person() {
  static const text::Regex re(R"re((?i)\b(we are|we're|we have|we've|we will|we'll|i am|i'm|i have|i've|i will|i'll|our team is|our team has|the team is|the team has|attached (are|is|please|herewith)|please find (attached|the attached)|pfa|as (requested|committed|discussed)|here (is|are) the|sharing the|have shared)\b)re");
  return re;
}

const text::Regex& polite_imperative() {
  // Group 2 is the word after the courtesy. Leading marks are skipped, so "- Please send" yields
  // "send"; "Please, send" fails, since only white space may stand between.
  static const text::Regex re(R"re((?i)^\W*(please|kindly|pls)\s+(\w+))re");
  return re;
}

const text::Regex& request() {
  // Some verbs count only with a certain next word: "share the report" matches, "share a report"
  // does not.
  static const text::Regex re(R"re((?i)\b(kindly|please|pls|request(ing|ed)? you|requested to|can you|could you|would you|will you|are you able|your (action|guidance|approval|confirmation|input|review|feedback|attention) (is |are )?(required|requested|needed|awaited)|for your (action|approval|review|attention)|awaiting your|look(ing)? forward to your|revert|confirm (whether|if|that|the)|let me know|advise|share (the|your)|provide (the|your|us))\b)re");
  return re;
}

std::span<const Cell> cells() {
  // Static because the returned span only points at the array, which must outlive the call.
  static constexpr std::array kCells = {
      Cell{"ask_or_trouble", &ask_or_trouble},
      Cell{"attendance", &attendance},
      Cell{"conjunction", &conjunction},
      Cell{"deliverable", &deliverable},
      Cell{"act", &act},
      Cell{"contact_verb", &contact_verb},
      Cell{"address_or_possessive", &address_or_possessive},
      Cell{"capitalised", &capitalised},
      Cell{"listed_step", &listed_step},
      Cell{"first_person", &first_person},
      Cell{"polite_imperative", &polite_imperative},
      Cell{"request", &request},
  };
  return kCells;
}

}  // namespace ovel::triage::patterns
