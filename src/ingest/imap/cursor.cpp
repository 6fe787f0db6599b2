// The IMAP cursor's JSON form and the generation rule (see cursor.h).
#include "ingest/imap/cursor.h"

#include <fmt/format.h>

#include "ingest/imap/state_json.h"
#include "store/mail/imap_ids.h"

namespace ovel::ingest::imap {
namespace {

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
  auto parsed = parse_folder_map(json, "the cursor");
  if (!parsed) return fail(std::move(parsed.error()));
  const text::Json& doc = *parsed;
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
  return dump_folder_map(doc);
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
