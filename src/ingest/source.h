// The mailbox source interface: what the mail pass (pass.h) asks of a
// mailbox this computer reads directly (an IMAP account, a Microsoft 365
// mailbox), and the records that cross it.
//
// A source serves one pass at a time and is dropped after it; the pass calls
// its operations one after another on its own thread, never two at once.
// Every operation blocks until the server has answered and takes the
// caller's stop token: once the token is requested a source should give up
// its network wait and fail, and whatever it still answers is not written
// (the pass checks the token before each write).
//
// Ids in these records are the stored message ids the source itself made
// ("imap:{account}:{folder}:{uidvalidity}:{uid}", "graph:{account}:{id}").
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "noise/bulk.h"
#include "store/mail/detail.h"
#include "store/mail/skipped.h"
#include "store/mail/upsert.h"
#include "text/result.h"

namespace ovel::ingest {

// One message's body as the server delivered it.
struct FetchedBody {
  std::vector<std::string> to;      // To addresses
  std::vector<std::string> cc;      // Cc addresses
  std::optional<std::string> text;  // the plain-text part; an empty one counts as present
  std::optional<std::string> html;  // the HTML part
  // Whether the message carries attachments, as its MIME tree shows; none
  // when the source tells it with the listing instead (Graph).
  std::optional<bool> has_attachments;
  // No text or HTML came because the letter is encrypted: only its
  // recipient's key opens it.
  bool encrypted = false;
};

// A body that came with the listing (Microsoft Graph lists them), so that no
// separate fetch is needed.
struct InlineBody {
  std::string id;
  FetchedBody body;
};

// The list-mail level of one stored message, read from its headers.
struct ListMark {
  std::string id;
  noise::Bulk bulk = noise::Bulk::Plain;
};

// What list_new found.
struct Listing {
  std::vector<store::NewMessage> messages;  // new or changed, in the source's order
  std::vector<InlineBody> inline_bodies;
  // The account's next cursor: stored as its cursor_json when the pass ends,
  // and handed to both refreshes of the same pass. Its content is the
  // source's own.
  std::string cursor;
  // Id prefixes whose stored messages of this account are deleted before
  // the new ones are stored (an IMAP folder whose UIDVALIDITY changed).
  std::vector<std::string> stale_prefixes;
  // IMAP folders read afresh (no cursor entry of their current generation)
  // and the UIDVALIDITY they were read under: stored messages of the folder
  // under any other are deleted before the new ones are stored, as under a
  // stale prefix (a pass that stopped after storing a listing, before its
  // cursor, leaves rows no cursor entry tells of).
  std::vector<std::pair<std::string, std::uint32_t>> read_afresh;
  // One sentence per thing the source had to recover from while listing.
  std::vector<std::string> recovered;
  std::vector<ListMark> list_marks;
  std::optional<store::GmailCategories> gmail;      // none for servers other than Gmail
  std::optional<std::vector<store::SpamRow>> spam;  // none when the source mirrors no spam folder
  // Messages the listing found but leaves out of the index, and why (no
  // usable sender or received time, an answer that could not be read): the
  // cursor moves past them, so they are kept where the founder can see
  // them. Their `at` is the pass's to fill.
  std::vector<store::SkippedMessage> skipped;
  // The listing stopped before it had read all it meant to (its server
  // stopped answering in time); what it read is here and the cursor
  // leaves the rest for a later pass.
  bool truncated = false;
  // Sentences, in the founder's words, for folders the listing could not
  // read although the rest of it went through (a folder that holds mail but
  // whose search finds none of it): the pass tells each as trouble and
  // stores the rest, and the cursor reads those folders again next time.
  std::vector<std::string> trouble;
};

// The read and starred states a flag refresh found, and the source's next
// sweep state, stored under "mail.flags.{account id}".
struct FlagRefresh {
  std::vector<store::FlagChange> flags;
  std::string sweep;
};

// The list-mail levels a list-mark refresh found, and the source's next walk
// state, stored under "mail.lists.{account id}".
struct ListMarkRefresh {
  std::vector<ListMark> marks;
  std::string walk;
};

class MailSource {
 public:
  virtual ~MailSource() = default;

  // New and changed mail since `cursor` (the account's cursor_json; none for
  // a mailbox never read).
  [[nodiscard]] virtual Result<Listing> list_new(const std::optional<std::string>& cursor, std::stop_token stop) = 0;

  // One stored message's body; none when the server no longer has the
  // message.
  [[nodiscard]] virtual Result<std::optional<FetchedBody>> fetch_body(std::string_view id, std::stop_token stop) = 0;

  // Whose fault the last failed fetch_body was, asked right after it: the
  // message's own (the server answered and refused it, or it alone did not
  // come while the server still answers other commands), which costs that
  // message one of its tries; or the server's (it could not be reached, or
  // answers nothing), which costs no message anything. The default takes
  // every failure for the server's.
  enum class Fault { server, message };
  virtual Fault body_fault() const;

  // Read and starred states to bring up to date. `cursor` is this pass's
  // listing cursor, `stored` what "mail.flags.{account id}" holds. None means
  // there is nothing to refresh, which is what a source that does not
  // override this answers, at once.
  [[nodiscard]] virtual Result<std::optional<FlagRefresh>> refresh_flags(std::string_view cursor,
                                                                         const std::optional<std::string>& stored,
                                                                         std::stop_token stop);

  // List-mail levels of older mail, the same way, with "mail.lists.{account
  // id}". The default answers none at once.
  [[nodiscard]] virtual Result<std::optional<ListMarkRefresh>> refresh_list_marks(
      std::string_view cursor, const std::optional<std::string>& stored, std::stop_token stop);

  // Where the founder finds a stored message of this source at its server,
  // for the list of messages left out: its folder and UID. The default
  // knows neither.
  struct Place {
    std::optional<std::string> folder;
    std::optional<std::uint32_t> uid;
  };
  virtual Place place(std::string_view id) const;
};

}  // namespace ovel::ingest
