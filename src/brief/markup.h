// Model answers as the brief keeps them: the JSON object taken out of the
// answer, the model's Markdown reduced to plain sentences (bold alone may
// stay), byte limits cut on character boundaries, and the sentence splitter
// that the guards, the coverage hold and the prepared replies share.
// Pure functions; nothing here fails.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/json.h"

namespace ovel::brief {

// The JSON value from the first "{" to the last "}" of the answer, so prose
// or a code fence around the object does no harm. None when either brace is
// missing or the span does not parse as one value (two objects side by side
// do not); there is no second attempt with other braces.
std::optional<text::Json> json_object(std::string_view answer);

// The text with its markup taken out: heading marks, one bullet per line,
// links reduced to their text, backquotes, single asterisks, and underscores
// that are not inside a word ("snake_case" keeps its own). "**" stays. Lines
// separated by one line break join with a blank into a paragraph; blank
// lines separate paragraphs, which come back joined by "\n\n".
std::string only_bold(std::string_view text);

// only_bold() without the bold markers, trimmed.
std::string plain(std::string_view text);

// The sentences of the text, each trimmed, white space collapsed to single
// blanks. A sentence ends after ".", "!" or "?" followed by a blank or the
// end: "$1.5m", "2.0" and "now?!" stay whole, "e.g. this" is cut after
// "e.g.".
std::vector<std::string> sentences(std::string_view text);

// The text cut at each "\n\n" (the guards' paragraphs), empty pieces kept.
std::vector<std::string_view> paragraphs(std::string_view text);

// The pieces joined with `between`.
std::string join(const std::vector<std::string>& pieces, std::string_view between);

}  // namespace ovel::brief
