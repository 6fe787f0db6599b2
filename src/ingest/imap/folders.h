// Which folders of a mailbox the listing reads besides the inbox: the sent
// folder, and (on Gmail) the spam folder.
//
// Servers mark their special folders with \Sent and \Junk (RFC 6154), but
// many do not, and the names then vary by server and by language of the
// first client that made them. A marked folder wins; without one, a short
// table of the common English names decides, in its own order of preference,
// compared without regard to the case of ASCII letters. International folder
// names are taken as listed (modified UTF-7 is not decoded): a marked
// "Gesendet" or "Envoy&AOk-s" is found by its mark, never by its name.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "ingest/imap/io.h"
#include "ingest/imap/session.h"
#include "text/result.h"

namespace ovel::ingest::imap {

// The sent-folder names, in the order of preference the fallback takes them.
// The same nine names make mail outbound by its folder alone (envelope.h).
inline constexpr std::array<std::string_view, 9> kSentFolderNames = {
    "[Gmail]/Sent Mail", "Sent",       "Sent Items",       "Sent Messages",       "Sent Mail",
    "INBOX.Sent",        "INBOX/Sent", "INBOX.Sent Items", "INBOX.Sent Messages",
};

// The spam folder when no folder carries \Junk.
inline constexpr std::string_view kDefaultSpamFolder = "[Gmail]/Spam";

// The inbox's literal name; IMAP compares it without regard to case.
inline constexpr std::string_view kInbox = "INBOX";

// One listed folder as the choice reads it.
struct ListedFolder {
  std::string name;   // exactly as listed
  bool sent = false;  // carries \Sent
};

// The first folder marked \Sent; otherwise the first fallback name (in the
// table's order, not the list's) that some listed folder equals with ASCII
// case ignored, given as the server lists it ("SENT ITEMS" stays in
// capitals); otherwise none.
std::optional<std::string> pick_sent_folder(std::span<const ListedFolder> folders);

// pick_sent_folder over folders seen one at a time, keeping only the names
// that may win (at most ten), however long the list.
class SentFolderPick {
 public:
  void see(const ListedFolder& folder);
  std::optional<std::string> chosen() const;

 private:
  std::optional<std::string> marked_;
  std::array<std::optional<std::string>, kSentFolderNames.size()> named_;
};

// Whether a folder's whole name is one of the nine sent-folder names, ASCII
// case ignored ("sent items" is, "Archive/Sent" and "Sent Items Archive" are
// not).
bool is_sent_folder_name(std::string_view folder);

// The name is the inbox's, in any case.
bool is_inbox(std::string_view folder);

struct Folders {
  std::optional<std::string> sent;
  std::string spam;
};

// LIST "" "*" on `session`: the sent folder by pick_sent_folder, and the
// first folder marked \Junk as the spam folder ("[Gmail]/Spam" when none is).
// Fails with "could not list the mailbox's folders: …" when the command
// cannot be sent and "could not read the mailbox's folder list: …" when its
// answer cannot be read (a refusal included).
[[nodiscard]] Result<Folders> discover_folders(Session& session, const Io& io);

}  // namespace ovel::ingest::imap
