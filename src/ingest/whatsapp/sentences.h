// The WhatsApp import's own words, in one place. Every other failure it
// answers is the text of the layer that failed (the store's sentence, the
// system's error text, SQLite's message), unchanged.
#pragma once

#include <string_view>

namespace ovel::ingest::whatsapp::sentence {

// The database's file name, then the container folder.
inline constexpr std::string_view kNoDatabase = "no {} in {}";
// The client's column, the type its value has ("text", "a blob", ...), and
// what was expected there ("a number", "text", "an integer").
inline constexpr std::string_view kUnexpectedType = "WhatsApp's database has {} in {}, where {} was expected";
// A wait or step ended by the caller's stop, as the store words it.
inline constexpr std::string_view kStopped = "stopped";

// How kUnexpectedType names a value's type.
inline constexpr std::string_view kTypeInteger = "an integer";
inline constexpr std::string_view kTypeReal = "a real number";
inline constexpr std::string_view kTypeText = "text";
inline constexpr std::string_view kTypeBlob = "a blob";
inline constexpr std::string_view kExpectNumber = "a number";
inline constexpr std::string_view kExpectInteger = "an integer";
inline constexpr std::string_view kExpectText = "text";

}  // namespace ovel::ingest::whatsapp::sentence
