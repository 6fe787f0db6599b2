// The choice of the sent and spam folders (see folders.h).
#include "ingest/imap/folders.h"

#include <vector>

#include <fmt/format.h>

#include "ingest/imap/sentences.h"

namespace ovel::ingest::imap {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace

std::optional<std::string> pick_sent_folder(std::span<const ListedFolder> folders) {
  for (const ListedFolder& f : folders)
    if (f.sent) return f.name;
  for (std::string_view wanted : kSentFolderNames)
    for (const ListedFolder& f : folders)
      if (ascii_iequals(f.name, wanted)) return f.name;
  return std::nullopt;
}

bool is_sent_folder_name(std::string_view folder) {
  for (std::string_view name : kSentFolderNames)
    if (ascii_iequals(folder, name)) return true;
  return false;
}

bool is_inbox(std::string_view folder) { return ascii_iequals(folder, kInbox); }

Result<Folders> discover_folders(Session& session, const Io& io) {
  auto listed = session.list("", "*", io);
  if (!listed) {
    const auto& f = listed.error();
    return fail(fmt::format(
        fmt::runtime(f.kind == Failure::Kind::send ? sentence::kCannotList : sentence::kCannotReadList), f.text));
  }
  Folders out{.spam = std::string(kDefaultSpamFolder)};
  bool spam_found = false;
  std::vector<ListedFolder> folders;
  folders.reserve(listed->size());
  for (const ListEntry& e : *listed) {
    if (!spam_found && e.has_attribute("\\Junk")) {
      out.spam = e.name;
      spam_found = true;
    }
    folders.push_back({e.name, e.has_attribute("\\Sent")});
  }
  out.sent = pick_sent_folder(folders);
  return out;
}

}  // namespace ovel::ingest::imap
