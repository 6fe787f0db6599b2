// Task titles: the obligation's action with "this email" or "them" replaced
// by the other party's name, and the conversation's subject added in
// parentheses when it says something the action does not; and the texts a
// title rests on (the display name of a sender, the other party of an
// obligation, the topic words of a text, clipping at a word boundary).
//
// All pure, over UTF-8; lengths count characters (code points). The five
// patterns are compiled once per process, on first use.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "noise/owner.h"
#include "text/regex.h"

namespace ovel::filing {

// The longest title: 80 characters.
inline constexpr std::size_t kTitleMax = 80;

// The lower-cased words of at least 3 characters cut at every character that
// is not a letter or a digit, without those made only of 0-9 and without 45
// filler words ("the", "please", "review", "re", ...). A set: no order, no
// repeats.
std::set<std::string> topic_words(std::string_view text);

// The text when it has at most `max` characters; else its first max-1,
// cut back to the last space when that lies in the second half of the prefix
// (in bytes), stripped of trailing characters that are not letters or
// digits, and "…" appended. At most `max` characters for a max of 1 or more.
std::string clip_words(std::string_view text, std::size_t max);

// A first name from the display name, else a name from the address: the
// company of a role or machine mailbox (its domain's main label), else the
// first usable piece of the local part. None when nothing reads as a name.
std::optional<std::string> display_name(std::optional<std::string_view> name, std::string_view address);

// The evidence message's sender as the store keeps it.
struct SenderFacts {
  std::string_view from_email;
  std::optional<std::string_view> from_name;
  std::optional<std::string_view> direction;  // absent counts as inbound
  std::optional<std::string_view> to_emails;  // one address a line
};

// The other party of an obligation: the sender of inbound mail that is not
// the founder's; else the debtor when the ball is theirs; else the first
// recipient of the evidence message; else none. The first rule that applies
// decides, also when its name comes out as none.
std::optional<std::string> counterparty(std::string_view ball_in_court, std::string_view owed_by,
                                        const std::optional<SenderFacts>& sender, const noise::Owner& owner);

// The first text between white space, brackets, commas, semicolons and angle
// brackets that holds an "@"; none when there is none.
std::optional<std::string_view> address_token(std::string_view text);

// The action with pointing phrases replaced by `name` ("reply to this
// email" → "Reply to Dana"). Works on a cleaned action text.
std::string resolve_deixis(std::string_view action, std::string_view name);

// The subject without reply and forward prefixes or tags, without the name
// it opens with, clipped to 40 characters; none when it is empty or says
// nothing ("thanks!", "quick question").
std::optional<std::string> clean_subject(std::string_view subject, std::optional<std::string_view> name);

// The title of a task for `action`: at most 80 characters. `name`, when
// given, is trimmed and not empty.
std::string title(std::string_view action, std::optional<std::string_view> name,
                  std::optional<std::string_view> subject);

// The five patterns, for the cross-check against a second engine.
const text::Regex& reply_to_message_pattern();
const text::Regex& reply_to_them_pattern();
const text::Regex& the_message_pattern();
const text::Regex& bare_reply_pattern();
const text::Regex& subject_prefix_pattern();

}  // namespace ovel::filing
