// The reading rules shared by the per-folder state texts the IMAP source
// keeps between passes: the cursor (cursor.h) and the flag sweep and
// list-mark walk (sweep.h). Each is one JSON object from folder name to a
// small object of numbers.
//
// These are the program's own texts and must keep reading across versions,
// so the reader is not the house's strict one: a folder named twice keeps the
// later value and unknown keys are the caller's to skip. A key given twice
// inside one folder's object is refused, since no writer of ours ever
// produced that, and so is nesting deeper than 64 levels, before the parser's
// copies and destructors can recurse that deep into the stack.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/json.h"
#include "text/result.h"

namespace ovel::ingest::imap {

// Parses `json` under the rules above. `what` names the text in the one
// sentence of this reader's own ("the cursor is nested too deeply"); other
// failures carry the JSON parser's description without its bracketed code.
[[nodiscard]] Result<text::Json> parse_folder_map(std::string_view json, std::string_view what);

// The JSON library's description of a failure, without its bracketed code.
std::string json_reason(const text::Json::exception& e);

// A count that fits 32 bits; none for anything else (negative, fractional,
// too large, not a number).
std::optional<std::uint32_t> as_u32(const text::Json& v);

// The compact form of `doc`; fails with json_reason when a string in it is
// not valid UTF-8.
[[nodiscard]] Result<std::string> dump_folder_map(const text::Json& doc);

}  // namespace ovel::ingest::imap
