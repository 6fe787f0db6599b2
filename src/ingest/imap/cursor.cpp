// The IMAP cursor's JSON form and the generation rule (see cursor.h).
#include "ingest/imap/cursor.h"

#include <algorithm>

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
  if (auto it = v.find("renumber_seen"); it != v.end() && it->is_boolean()) f.renumber_seen = it->get<bool>();
  if (auto it = v.find("backfill_ceiling"); it != v.end() && !it->is_null()) {
    auto n = as_u32(*it);
    if (!n) return fail(fmt::format("{}: backfill_ceiling is not a 32-bit unsigned number", name));
    f.backfill_ceiling = n;
  }
  // Ranges that do not read are listed again rather than trusted.
  if (auto it = v.find("listed_below"); it != v.end() && it->is_array() && f.backfill_ceiling) {
    std::vector<UidRange> ranges;
    for (const text::Json& r : *it) {
      if (!r.is_array() || r.size() != 2) return f;
      auto from = as_u32(r[0]);
      auto to = as_u32(r[1]);
      if (!from || !to || *from > *to) return f;
      ranges.push_back({*from, *to});
    }
    f.listed_below = listed_ranges(std::move(ranges), f.backfill_ceiling);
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
    if (f.renumber_seen) entry["renumber_seen"] = true;
    if (f.backfill_ceiling) entry["backfill_ceiling"] = *f.backfill_ceiling;
    if (const auto listed = listed_ranges(f.listed_below, f.backfill_ceiling); !listed.empty()) {
      text::Json ranges = text::Json::array();
      for (const UidRange& r : listed) ranges.push_back({r.from, r.to});
      entry["listed_below"] = std::move(ranges);
    }
    doc[name] = std::move(entry);
  }
  return dump_folder_map(doc);
}

bool advance(ImapCursor& cursor, std::string_view folder, std::uint32_t uidvalidity, std::uint32_t top,
             std::optional<std::uint32_t> ceiling, std::vector<UidRange> listed_below) {
  std::vector<UidRange> listed = listed_ranges(std::move(listed_below), ceiling);
  auto it = cursor.find(std::string(folder));
  if (it == cursor.end()) {
    cursor.emplace(std::string(folder), FolderCursor{uidvalidity, top, ceiling, std::move(listed)});
    return false;
  }
  FolderCursor& entry = it->second;
  const bool changed = entry.uidvalidity != uidvalidity;
  entry = FolderCursor{uidvalidity, changed ? top : std::max(entry.last_uid, top), ceiling, std::move(listed)};
  return changed;
}

std::vector<UidRange> listed_ranges(std::vector<UidRange> ranges, std::optional<std::uint32_t> ceiling) {
  std::vector<UidRange> out;
  if (!ceiling) return out;
  std::erase_if(ranges, [&](const UidRange& r) { return r.from > r.to || r.from > *ceiling; });
  for (UidRange& r : ranges) r.to = std::min(r.to, *ceiling);
  std::ranges::sort(ranges, {}, &UidRange::from);
  for (const UidRange& r : ranges) {
    if (!out.empty() && r.from <= out.back().to + std::uint64_t{1}) {
      out.back().to = std::max(out.back().to, r.to);
      continue;
    }
    out.push_back(r);
  }
  if (out.size() > kListedRangesKept) out.erase(out.begin(), out.end() - kListedRangesKept);
  return out;
}

std::string backlog_set(std::uint32_t ceiling, const std::vector<UidRange>& listed) {
  std::string out;
  std::uint64_t from = 1;
  auto add = [&](std::uint64_t a, std::uint64_t b) {
    if (a > b) return;
    if (!out.empty()) out += ',';
    out += a == b ? fmt::format("{}", a) : fmt::format("{}:{}", a, b);
  };
  for (const UidRange& r : listed_ranges(listed, ceiling)) {
    add(from, std::uint64_t{r.from} - 1);
    from = std::uint64_t{r.to} + 1;
  }
  add(from, ceiling);
  return out;
}

std::string stale_generation_prefix(std::string_view account, std::string_view folder, std::uint32_t uidvalidity) {
  return store::imap_generation_prefix(account, folder, uidvalidity);
}

}  // namespace ovel::ingest::imap
