// What a person actually wrote: the prose of one message, and whether one
// sentence is stock text.
//
// Every reader of mail that looks for asks, offers and promises (summaries,
// triage, prepared replies, style samples, the noise classifier) goes
// through these filters, so that quoted history, forwarded mail, signatures,
// legal footers and help-desk formulas never count as something the sender
// said in this message. Pure functions; safe on any thread; nothing throws.
#pragma once

#include <string>
#include <string_view>

namespace ovel::summarise {

// The lines the sender wrote for this message, trimmed and joined by "\n"
// (blank lines dropped, so paragraphs come out one line feed apart), possibly
// "". Reading stops at a signature delimiter ("--"), a reply header
// ("On ... wrote:"), an Outlook rule of 32 underscores, and forwarded or
// original-message blocks; quoted lines ("> ...") and the header lines of
// quoted mail ("From:", "Sent:", "To:", "Cc:", "Subject:", "Date:", in that
// capitalisation) are dropped and reading goes on. With `strip_footers`,
// a disclaimer heading ("Confidentiality notice:") also stops reading and
// footer lines (wrong-recipient notices, unsubscribe and preference lines)
// are dropped. CRLF and LF input give the same result.
std::string prose(std::string_view text, bool strip_footers);

// True when one sentence or short passage is stock text rather than
// something a person asked, offered or promised: legal and unsubscribe
// footers, offers of further help, do-not-reply notices, help-desk
// pointers, lines that are little more than links, follow-us and
// terms lines. The sentence is trimmed first.
bool is_boilerplate(std::string_view sentence);

// True for follow-us, read-our-terms and terms-apply lines (the text as
// given, not trimmed).
bool social_or_legal(std::string_view text);

}  // namespace ovel::summarise
