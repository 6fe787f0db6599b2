// The per-folder state texts' reading rules (see state_json.h).
#include "ingest/imap/state_json.h"

#include <limits>
#include <set>

#include <fmt/format.h>

namespace ovel::ingest::imap {
namespace {

constexpr int kMaxDepth = 64;

// Thrown from the parser callback to stop at the first offence.
struct Refused {
  std::string reason;
};

// Watches the parser's events for a key repeated inside one folder's object
// (depth 2). Repeats at the top (a folder named twice) are let through: the
// parser keeps the later value.
class FolderKeys {
 public:
  explicit FolderKeys(std::string_view what) : what_(what) {}

  bool operator()(int depth, nlohmann::detail::parse_event_t event, text::Json& parsed) {
    using Event = nlohmann::detail::parse_event_t;
    if ((event == Event::object_start || event == Event::array_start) && depth >= kMaxDepth)
      throw Refused{fmt::format("{} is nested too deeply", what_)};
    if (event == Event::object_start && depth == 1) {
      keys_.clear();  // a folder's object opens just after its name's key event
    } else if (event == Event::key && depth == 1) {
      folder_ = parsed.get_ref<const std::string&>();
    } else if (event == Event::key && depth == 2) {
      const auto& key = parsed.get_ref<const std::string&>();
      if (!keys_.insert(key).second) throw Refused{fmt::format("duplicate key `{}` in folder {}", key, folder_)};
    }
    return true;
  }

 private:
  std::string what_;
  std::string folder_;
  std::set<std::string> keys_;
};

}  // namespace

std::string json_reason(const text::Json::exception& e) {
  std::string what = e.what();
  if (auto pos = what.find("] "); pos != std::string::npos) what.erase(0, pos + 2);
  return what;
}

Result<text::Json> parse_folder_map(std::string_view json, std::string_view what) {
  try {
    return text::Json::parse(json.begin(), json.end(), FolderKeys{what});
  } catch (const Refused& r) {
    return fail(r.reason);
  } catch (const text::Json::exception& e) {
    return fail(json_reason(e));
  }
}

std::optional<std::uint32_t> as_u32(const text::Json& v) {
  auto n = text::as_count(v);
  if (!n || *n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*n);
}

Result<std::string> dump_folder_map(const text::Json& doc) {
  try {
    return doc.dump();
  } catch (const text::Json::exception& e) {
    return fail(json_reason(e));
  }
}

}  // namespace ovel::ingest::imap
