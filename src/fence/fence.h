// Fencing of untrusted text in model prompts.
//
// Mail bodies, tool results, web pages, files, calendar entries and other
// models' output are wrapped in a block whose markers carry a fresh random
// tag, so that the model can tell where outside text begins and ends, and
// the text can neither close its own block nor forge a new one: every "<<<"
// and ">>>" inside it becomes "‹‹‹" / "›››" (U+2039 / U+203A).
//
//   <<<OUTSIDE 3fa09c source=mail tool=search>>>
//   ...text...
//   <<<END 3fa09c>>>
//
// Pure apart from the tag draw; safe on any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ovel::fence {

// The kind of outside text, named in the opening marker.
enum class Source { mail, calendar, web, file, model };

// "mail", "calendar", "web", "file", "model".
std::string_view name(Source source);

// Fills its argument with random bytes. The default is the operating
// system's cryptographic source (text::random_bytes); tests inject their own.
using RandomSource = std::function<void(std::span<std::uint8_t>)>;
const RandomSource& system_random();

// A fresh tag: 24 random bits as six lower-case hex digits, zeros kept
// ("00000f").
std::string tag(const RandomSource& random = system_random());

// `value` without White_Space characters and without "<" and ">", for use as
// an attribute key or value in an opening marker; nothing else is changed.
std::string label(std::string_view value);

// A field from mail shown outside any block (a sender, a subject on a
// header line): line breaks become spaces and the markers are neutralised
// as in a block, so the field can neither leave its line nor open or close a
// block. Nothing else is changed, white space at the ends included.
std::string header_field(std::string_view value);

using Attribute = std::pair<std::string, std::string>;

// The labelled block: the opening marker with the source's name and the
// attributes in the caller's order (" key=value", both cleaned by label()),
// the neutralised text, and the closing marker, joined by "\n" with no "\n"
// at the end. Trailing white space of the text is dropped; leading white
// space stays.
std::string outside(Source source, const std::vector<Attribute>& attributes,
                    std::string_view text, const RandomSource& random = system_random());

// The compact block: "<<<{tag}\n{text}\n{tag}>>>", with the text neutralised
// as above; no source and no attributes.
std::string outside_compact(std::string_view text, const RandomSource& random = system_random());

}  // namespace ovel::fence
