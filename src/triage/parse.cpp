// Reading the model's answer into claims (see parse.h).
//
// The house JSON reader refuses a key given twice; a model that repeats a
// key means its last value, so the answer is read here with a reader of its
// own over nlohmann's SAX parser, which also tells where the text broke.
#include "triage/parse.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <expected>
#include <initializer_list>
#include <utility>

#include <fmt/format.h>

#include "text/json.h"
#include "text/unicode.h"
#include "triage/sentences.h"

namespace ovel::triage {
namespace {

using obligations::Claim;
using obligations::Verdict;
using text::Json;

// The house cap on nesting (as the strict reader's): copying and comparing a
// value recurse once per level.
constexpr std::size_t kMaxDepth = 512;
constexpr double kDefaultConfidence = 0.5;
constexpr std::size_t kPositionalFields = 7;

constexpr std::string_view kThink = "<think>";
constexpr std::string_view kThinking = "<thinking>";
constexpr std::string_view kThinkEnd = "</think>";
constexpr std::string_view kThinkingEnd = "</thinking>";

// Where an escape written by the repair stands in the repaired text: `width`
// characters there stand for one raw character of the taken text.
struct Expansion {
  std::size_t at = 0;
  std::size_t width = 0;
};

struct Repaired {
  std::string text;
  std::vector<Expansion> expansions;
};

Repaired repair(std::string_view json) {
  Repaired out;
  out.text.reserve(json.size());
  bool in_string = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (!in_string) {
      if (c == '"') in_string = true;
      out.text += c;
      continue;
    }
    if (c == '\\') {
      // The escaped byte is copied as it stands; a character of several
      // bytes continues with bytes that are neither quotes nor controls.
      out.text += c;
      if (i + 1 < json.size()) out.text += json[++i];
      continue;
    }
    if (c == '"') {
      in_string = false;
      out.text += c;
      continue;
    }
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20) {
      out.text += c;
      continue;
    }
    const std::size_t at = out.text.size();
    switch (c) {
      case '\t': out.text += "\\t"; break;
      case '\n': out.text += "\\n"; break;
      case '\r': out.text += "\\r"; break;
      default: out.text += fmt::format("\\u{:04x}", u); break;
    }
    out.expansions.push_back({at, out.text.size() - at});
  }
  return out;
}

// The offset in the taken text of the character at `at` of the repaired one.
std::size_t taken_offset(const Repaired& repaired, std::size_t at) {
  std::size_t shift = 0;
  for (const Expansion& e : repaired.expansions) {
    if (at < e.at) break;
    if (at < e.at + e.width) return e.at - shift;
    shift += e.width - 1;
  }
  return at - shift;
}

// "Syntax at line 3 column 7", for the last character the reader took (at
// byte `last` of `text`).
std::string position_problem(std::string_view kind, std::string_view text, std::size_t last) {
  const std::size_t newline = last == 0 ? std::string_view::npos : text.rfind('\n', last - 1);
  const std::size_t from = newline == std::string_view::npos ? 0 : newline + 1;
  const std::size_t line = static_cast<std::size_t>(std::count(text.begin(), text.begin() + from, '\n')) + 1;
  const std::size_t column = text::code_points(text.substr(from, last - from)) + 1;
  return fmt::format(sentences::kUnreadableJson, kind, line, column);
}

// The byte of the bracket that opens a level past the cap. Only asked after
// the reader stopped there, so the text up to it is sound JSON.
std::size_t too_deep_at(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return i;
    } else if (c == ']' || c == '}') {
      if (depth > 0) --depth;
    }
  }
  return text.empty() ? 0 : text.size() - 1;
}

// Builds the value through nlohmann's own DOM builder, refusing nesting past
// the cap and keeping where the reader stopped on an error. The builder
// assigns a repeated key over the earlier one.
class Reader {
 public:
  using Dom = nlohmann::detail::json_sax_dom_parser<Json>;

  explicit Reader(Json& root) : dom_(root, false) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const Json::string_t& s) { return dom_.number_float(v, s); }
  bool string(Json::string_t& v) { return dom_.string(v); }
  bool binary(Json::binary_t& v) { return dom_.binary(v); }
  bool key(Json::string_t& v) { return dom_.key(v); }
  bool start_object(std::size_t n) { return open() && dom_.start_object(n); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return open() && dom_.start_array(n); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& ex) {
    error_at_ = position;
    return dom_.parse_error(position, token, ex);
  }

  bool too_deep() const { return too_deep_; }
  // How many characters the reader had taken when it stopped on an error.
  std::optional<std::size_t> error_at() const { return error_at_; }

 private:
  bool open() {
    if (++depth_ > kMaxDepth) {
      too_deep_ = true;
      return false;
    }
    return true;
  }

  Dom dom_;
  std::size_t depth_ = 0;
  bool too_deep_ = false;
  std::optional<std::size_t> error_at_;
};

// The array, or the problem sentence.
std::expected<Json, std::string> read_array(std::string_view taken) {
  const Repaired repaired = repair(taken);
  const std::string_view text = repaired.text;
  Json root;
  Reader reader(root);
  bool ok = false;
  try {
    ok = Json::sax_parse(text.begin(), text.end(), &reader, Json::input_format_t::json, true, false);
  } catch (const std::exception&) {
    ok = false;  // the builder allocates; out of memory reads as unreadable
  }
  if (ok) return root;
  // The reader's count includes the attempt to read past the end, so a count
  // beyond the text means the text ended too early.
  std::string_view kind = "Syntax";
  std::size_t last = 0;
  if (reader.too_deep()) {
    last = too_deep_at(text);
  } else if (const auto read = reader.error_at()) {
    if (*read > text.size()) kind = "Eof";
    last = std::min(*read, text.size());
    last = last == 0 ? 0 : last - 1;
  }
  return std::unexpected(position_problem(kind, taken, taken_offset(repaired, last)));
}

// One element of the array as read; every field optional.
struct Raw {
  std::optional<std::string> action;
  std::optional<std::string> owed_by;
  std::optional<std::string> quote;
  std::optional<std::string> message_id;
  std::optional<std::string> status;
  std::optional<std::string> due;
  std::optional<double> confidence;
};

// false: the value is of another type. Null leaves the field absent.
bool read_text(const Json& v, std::optional<std::string>& out) {
  if (v.is_null()) return true;
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}

bool read_number(const Json& v, std::optional<double>& out) {
  if (v.is_null()) return true;
  if (!v.is_number()) return false;
  out = v.get<double>();
  return true;
}

// The value of the one key of `names` the object holds, nullptr when it
// holds none; false when it holds two.
bool one_of(const Json& object, std::initializer_list<std::string_view> names, const Json*& value) {
  value = nullptr;
  for (std::string_view name : names) {
    const auto it = object.find(name);
    if (it == object.end()) continue;
    if (value != nullptr) return false;
    value = &*it;
  }
  return true;
}

std::optional<Raw> read_object(const Json& object) {
  Raw raw;
  const auto text_field = [&](std::initializer_list<std::string_view> names, std::optional<std::string>& out) {
    const Json* v = nullptr;
    return one_of(object, names, v) && (v == nullptr || read_text(*v, out));
  };
  const Json* confidence = nullptr;
  const bool ok = text_field({"action"}, raw.action) && text_field({"owedBy", "owner", "owed_by"}, raw.owed_by) &&
                  text_field({"quote"}, raw.quote) &&
                  text_field({"messageId", "id", "message_id"}, raw.message_id) &&
                  text_field({"status"}, raw.status) && text_field({"due"}, raw.due) &&
                  one_of(object, {"confidence"}, confidence) &&
                  (confidence == nullptr || read_number(*confidence, raw.confidence));
  if (!ok) return std::nullopt;
  return raw;
}

std::optional<Raw> read_positions(const Json& array) {
  if (array.size() != kPositionalFields) return std::nullopt;
  Raw raw;
  const bool ok = read_text(array[0], raw.action) && read_text(array[1], raw.owed_by) &&
                  read_text(array[2], raw.quote) && read_text(array[3], raw.message_id) &&
                  read_text(array[4], raw.status) && read_text(array[5], raw.due) &&
                  read_number(array[6], raw.confidence);
  if (!ok) return std::nullopt;
  return raw;
}

std::optional<Raw> read_element(const Json& element) {
  if (element.is_object()) return read_object(element);
  if (element.is_array()) return read_positions(element);
  return std::nullopt;
}

bool blank(const std::optional<std::string>& s) { return !s || text::trim(*s).empty(); }

// Nothing when a text every claim must carry is missing or blank.
std::optional<Claim> to_claim(Raw raw) {
  if (blank(raw.action) || blank(raw.quote) || blank(raw.message_id)) return std::nullopt;
  Claim claim;
  claim.action = std::move(*raw.action);
  claim.quote = std::move(*raw.quote);
  claim.message_id = std::move(*raw.message_id);
  claim.owed_by = std::move(raw.owed_by).value_or("");
  claim.status = raw.status ? Verdict::parse(*raw.status).value_or(Verdict::open) : Verdict::open;
  if (!blank(raw.due) && *raw.due != "null") claim.due = std::move(raw.due);
  claim.confidence = std::clamp(raw.confidence.value_or(kDefaultConfidence), 0.0, 1.0);
  return claim;
}

// The first "[" and the last "]" of a text, when both exist.
std::pair<std::size_t, std::size_t> bracket_span(std::string_view text) {
  return {text.find('['), text.rfind(']')};
}

}  // namespace

std::string without_reasoning(std::string_view text) {
  std::string kept;
  std::string_view rest = text;
  while (true) {
    std::size_t open = rest.find(kThink);
    if (open == std::string_view::npos) open = rest.find(kThinking);
    if (open == std::string_view::npos) {
      kept += rest;
      return kept;
    }
    kept += rest.substr(0, open);
    const std::string_view block = rest.substr(open);
    std::size_t close = block.find(kThinkEnd);
    std::size_t close_len = kThinkEnd.size();
    if (close == std::string_view::npos) {
      close = block.find(kThinkingEnd);
      close_len = kThinkingEnd.size();
    }
    if (close == std::string_view::npos) return kept;
    rest = block.substr(close + close_len);
  }
}

std::string escape_raw_controls(std::string_view json) { return repair(json).text; }

ClaimReading parse_claims_detail(std::string_view answer) {
  const std::string text = without_reasoning(answer);
  const auto [first, last] = bracket_span(text);
  if (first == std::string::npos || last == std::string::npos) return {{}, std::string(sentences::kNoArray)};
  if (last < first) return {{}, std::string(sentences::kClosesBeforeOpens)};
  auto array = read_array(std::string_view(text).substr(first, last - first + 1));
  if (!array) return {{}, std::move(array.error())};
  ClaimReading reading;
  std::size_t unreadable = 0;
  for (const Json& element : *array) {
    std::optional<Raw> raw = read_element(element);
    if (!raw) {
      ++unreadable;
      continue;
    }
    if (std::optional<Claim> claim = to_claim(std::move(*raw))) reading.claims.push_back(std::move(*claim));
  }
  if (unreadable > 0) reading.problem = fmt::format(sentences::kWrongShape, unreadable, array->size());
  return reading;
}

bool answered_nothing(std::string_view answer) {
  const std::string text = without_reasoning(answer);
  const auto [first, last] = bracket_span(text);
  if (first == std::string::npos || last == std::string::npos || last <= first) return false;
  return std::string_view(text).substr(first, last - first + 1).find_first_not_of("[] \t\r\n") ==
         std::string_view::npos;
}

}  // namespace ovel::triage
