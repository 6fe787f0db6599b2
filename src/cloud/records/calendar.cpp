// The attendee's two shapes. Which shape failed and why is deliberately not
// reported: the cloud sends one of two forms, and naming the object form's
// complaint about a value that was meant as neither would mislead.
#include "cloud/records/calendar.h"

#include "text/unicode.h"

namespace ovel::cloud {

namespace {

constexpr std::string_view kNoAttendeeShape = "data did not match any variant of untagged enum Attendee";

}  // namespace

text::Read<Attendee> json_read(const text::Json& v, text::Tag<Attendee>) {
  if (v.is_object()) {
    if (auto full = text::read_value<Attendee::Full>(v)) return Attendee{std::move(*full)};
  } else if (v.is_string()) {
    return Attendee{Attendee::Bare{v.get<std::string>()}};
  }
  return std::unexpected(text::ReadFailure{std::string(kNoAttendeeShape), {}, {}});
}

text::Json json_write(const Attendee& a) {
  if (const auto* bare = std::get_if<Attendee::Bare>(&a.form)) return bare->text;
  return text::write_value(std::get<Attendee::Full>(a.form));
}

std::string Attendee::label() const {
  if (const auto* bare = std::get_if<Bare>(&form)) return bare->text;
  const auto& full = std::get<Full>(form);
  if (full.name) {
    const auto name = text::trim(*full.name);
    if (!name.empty()) return std::string(name);
  }
  return full.email.value_or("");
}

}  // namespace ovel::cloud
