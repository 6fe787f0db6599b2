// Any mail body, HTML or plain, made into plain text that a person, the
// full-text index and a model can read.
//
// One pure function of text to text, with no state, no size limit and no
// failure. It removes markup (only from input that looks like HTML),
// decodes character references, drops invisible characters and carriage
// returns, and tidies blank lines and trailing white space. It does not trim
// quoted replies or signatures. Every stage is one forward pass over its
// input, so the cost is proportional to the length of the body whatever it
// holds: a body is outside input, and a crafted one must not be able to make
// the conversion slow.
#pragma once

#include <string>
#include <string_view>

namespace ovel::mailtext {

// The readable text of a body. Input that is not valid UTF-8 is read with
// each invalid sequence as U+FFFD, so the answer is always valid UTF-8.
//
// Input counts as HTML when it holds at least three "<" and at least two of
// the markers "<div", "<table", "<html", "<body", "<span", "<p ", "<p>",
// "<br", "<td", "<a href" (exact and case-sensitive: markup in capitals
// counts as no marker). Only HTML goes through strip_tags; every input has
// its references decoded afterwards, so an escaped tag ("&lt;b&gt;") stays as
// visible text.
std::string readable(std::string_view body);

// readable() of a body known to be HTML (its MIME type or its source says
// so): its tags go whatever the HTML test says, so a short letter of one
// paragraph or a line of bold reads as its words, as a mail reader shows it.
std::string readable_html(std::string_view html);

// The tag removal of readable, over HTML. Every "<" up to the next ">" goes
// (a "<" with no ">" after it drops the rest); the block tags p, br, tr, li,
// h1-h6, div and table, opening or closing, leave one line feed; style and
// script elements go with their content, up to a closing tag in any letter
// case that may carry white space before its ">" (none: the rest goes); a
// comment goes whole, from "<!--" to the next "-->" (none: the rest goes).
// Text between tags is kept byte for byte.
std::string strip_tags(std::string_view html);

}  // namespace ovel::mailtext
