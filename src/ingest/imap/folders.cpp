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

void SentFolderPick::see(const ListedFolder& folder) {
  if (marked_) return;
  if (folder.sent) {
    marked_ = folder.name;
    return;
  }
  for (std::size_t i = 0; i < kSentFolderNames.size(); ++i)
    if (!named_[i] && ascii_iequals(folder.name, kSentFolderNames[i])) named_[i] = folder.name;
}

std::optional<std::string> SentFolderPick::chosen() const {
  if (marked_) return marked_;
  for (const auto& name : named_)
    if (name) return name;
  return std::nullopt;
}

std::optional<std::string> pick_sent_folder(std::span<const ListedFolder> folders) {
  SentFolderPick pick;
  for (const ListedFolder& f : folders) pick.see(f);
  return pick.chosen();
}

bool is_sent_folder_name(std::string_view folder) {
  for (std::string_view name : kSentFolderNames)
    if (ascii_iequals(folder, name)) return true;
  return false;
}

bool is_inbox(std::string_view folder) { return ascii_iequals(folder, kInbox); }

// The folders are read one by one as the answer comes and none is kept but
// the few that may be chosen: a mailbox of millions of folders costs what
// one folder does.
Result<Folders> discover_folders(Session& session, const Io& io) {
  Folders out{.spam = std::string(kDefaultSpamFolder)};
  bool spam_found = false;
  SentFolderPick sent;
  auto listed = session.list_each("", "*", io, [&](ListEntry&& e) {
    if (!spam_found && e.has_attribute("\\Junk")) {
      out.spam = e.name;
      spam_found = true;
    }
    const bool marked = e.has_attribute("\\Sent");
    sent.see({std::move(e.name), marked});
  });
  if (!listed) {
    const auto& f = listed.error();
    return fail(fmt::format(
        fmt::runtime(f.kind == Failure::Kind::send ? sentence::kCannotList : sentence::kCannotReadList), f.text));
  }
  out.sent = sent.chosen();
  return out;
}

}  // namespace ovel::ingest::imap
