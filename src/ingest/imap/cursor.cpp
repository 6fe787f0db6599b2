// The IMAP cursor's JSON form and the generation rule (see cursor.h).
#include "ingest/imap/cursor.h"

#include <limits>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "store/mail/imap_ids.h"
#include "text/json.h"

namespace ovel::ingest::imap {
namespace {

// Deeper documents are refused before they can recurse the parser's copies
// and destructors into the stack; a cursor nests two levels, and an unknown
// key's value a few more at most.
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
  bool operator()(int depth, nlohmann::detail::parse_event_t event, text::Json& parsed) {
    using Event = nlohmann::detail::parse_event_t;
    if ((event == Event::object_start || event == Event::array_start) && depth >= kMaxDepth)
      throw Refused{"the cursor is nested too deeply"};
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
  std::string folder_;
  std::set<std::string> keys_;
};

// "[json.exception.parse_error.101] parse error at line 1, column 3: ..."
// without its bracketed code.
std::string reason(const text::Json::exception& e) {
  std::string what = e.what();
  if (auto pos = what.find("] "); pos != std::string::npos) what.erase(0, pos + 2);
  return what;
}

std::optional<std::uint32_t> as_u32(const text::Json& v) {
  auto n = text::as_count(v);
  if (!n || *n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*n);
}

Result<FolderCursor> read_folder(const std::string& name, const text::Json& v) {
  if (!v.is_object()) return fail(fmt::format("{}: expected an object", name));
  FolderCursor f;
  for (auto [key, field] : {std::pair{"uidvalidity", &f.uidvalidity}, std::pair{"last_uid", &f.last_uid}}) {
    auto it = v.find(key);
    if (it == v.end()) return fail(fmt::format("{}: missing {}", name, key));
    auto n = as_u32(*it);
    if (!n) return fail(fmt::format("{}: {} is not a 32-bit unsigned number", name, key));
    *field = *n;
  }
  if (auto it = v.find("backfill_ceiling"); it != v.end() && !it->is_null()) {
    auto n = as_u32(*it);
    if (!n) return fail(fmt::format("{}: backfill_ceiling is not a 32-bit unsigned number", name));
    f.backfill_ceiling = n;
  }
  return f;
}

}  // namespace

Result<ImapCursor> read_cursor(std::string_view json) {
  text::Json doc;
  try {
    doc = text::Json::parse(json.begin(), json.end(), FolderKeys{});
  } catch (const Refused& r) {
    return fail(r.reason);
  } catch (const text::Json::exception& e) {
    return fail(reason(e));
  }
  if (!doc.is_object()) return fail("expected one JSON object");
  ImapCursor out;
  for (const auto& [name, value] : doc.items()) {
    auto folder = read_folder(name, value);
    if (!folder) return fail(std::move(folder.error()));
    out[name] = *folder;
  }
  return out;
}

Result<std::string> write_cursor(const ImapCursor& cursor) {
  text::Json doc = text::Json::object();
  for (const auto& [name, f] : cursor) {
    text::Json entry = {{"uidvalidity", f.uidvalidity}, {"last_uid", f.last_uid}};
    if (f.backfill_ceiling) entry["backfill_ceiling"] = *f.backfill_ceiling;
    doc[name] = std::move(entry);
  }
  try {
    return doc.dump();
  } catch (const text::Json::exception& e) {
    return fail(reason(e));
  }
}

bool advance(ImapCursor& cursor, std::string_view folder, std::uint32_t uidvalidity, std::uint32_t top,
             std::optional<std::uint32_t> ceiling) {
  auto it = cursor.find(std::string(folder));
  if (it == cursor.end()) {
    cursor.emplace(std::string(folder), FolderCursor{uidvalidity, top, ceiling});
    return false;
  }
  FolderCursor& entry = it->second;
  const bool changed = entry.uidvalidity != uidvalidity;
  entry = FolderCursor{uidvalidity, changed ? top : std::max(entry.last_uid, top), ceiling};
  return changed;
}

std::string stale_generation_prefix(std::string_view account, std::string_view folder, std::uint32_t uidvalidity) {
  return store::imap_generation_prefix(account, folder, uidvalidity);
}

}  // namespace ovel::ingest::imap
