// The IMAP source's sentences, in one place. Each is an fmt template; what
// fills each {} is said beside it. The texts after a colon (the system's, the
// TLS library's or the protocol layer's description of a fault) come from the
// layer that failed.
#pragma once

#include <string_view>

namespace ovel::ingest::imap::sentence {

// Server settings as typed. The example host fills the first two.
inline constexpr std::string_view kExampleHost = "imap.fastmail.com";
inline constexpr std::string_view kEnterServer = "enter the IMAP server's address, like {}";
// The cleaned, lower-cased host, then the example host.
inline constexpr std::string_view kJustTheName =
    "'{}' should be just the server name, like {} \u2014 no imaps://, port or path";
inline constexpr std::string_view kNotAServerName = "'{}' is not a server name this app can connect to";
inline constexpr std::string_view kPortRange = "the port must be between 1 and 65535";
// The JSON reader's description.
inline constexpr std::string_view kSavedServerUnreadable = "could not read the saved IMAP server: {}";

// Sign-in. {} is the display name ("Gmail" or the host) unless said otherwise;
// the last {} is the underlying fault.
inline constexpr std::string_view kNoAnswer = "the mail server did not answer ({}) within {}s";  // label, seconds
inline constexpr std::string_view kCannotReach = "could not reach {}'s mail server: {}";
inline constexpr std::string_view kNoAddress = "could not resolve to any address";
inline constexpr std::string_view kCannotConfigureTls = "could not configure TLS for {}: {}";
inline constexpr std::string_view kBadTlsName = "'{}' is not a valid TLS server name: {}";  // the host itself
inline constexpr std::string_view kCannotStartTls = "could not start TLS with {}: {}";
inline constexpr std::string_view kClosedBeforeGreeting = "{} closed the connection before greeting this reader";
inline constexpr std::string_view kLostGreeting = "lost the connection reading {}'s greeting: {}";
// Display name, credential word, the protocol layer's description.
inline constexpr std::string_view kRejected = "{} rejected this {}: {}";
// A step ended by the caller's stop (a pass cut short, shutdown): the step's label.
inline constexpr std::string_view kStopped = "the mail read was stopped ({})";

// Values derived from the server.
inline constexpr std::string_view kGmailName = "Gmail";
inline constexpr std::string_view kGmailCredential = "app password";
inline constexpr std::string_view kCredential = "password";
inline constexpr std::string_view kSignInLabel = "sign in to {}";  // the display name

// Folders. The protocol layer's description of the fault.
inline constexpr std::string_view kCannotList = "could not list the mailbox's folders: {}";
inline constexpr std::string_view kCannotReadList = "could not read the mailbox's folder list: {}";

// The listing of new mail. The JSON reader's or encoder's description.
inline constexpr std::string_view kCursorUnreadable = "could not read the stored IMAP cursor: {}";
inline constexpr std::string_view kCursorUnwritable = "could not encode the IMAP cursor: {}";
// The folder, then the protocol layer's description.
inline constexpr std::string_view kCannotOpen = "could not open '{}': {}";
inline constexpr std::string_view kCannotSearchNew = "could not search '{}' for new mail: {}";
inline constexpr std::string_view kCannotSearchOld = "could not search '{}' for older mail: {}";
inline constexpr std::string_view kCannotAskDetails = "could not ask the mail server for message details: {}";
// The status word as status_name gives it (No, Bad, PreAuth, Bye).
inline constexpr std::string_view kFetchRefused = "the mail server refused the fetch request ({})";
inline constexpr std::string_view kLostDetails = "lost the connection reading message details: {}";
inline constexpr std::string_view kClosedInDetails =
    "the mail server closed the connection while reading message details";

// Messages the listing leaves out of the index, as the founder reads them
// beside the folder and UID. The reader's description of the answer; the
// failure sentence of a fetch of that message alone.
inline constexpr std::string_view kLeftOutNoSender = "the server gave no sender address for it";
inline constexpr std::string_view kLeftOutNoDate = "the server gave no received time for it";
inline constexpr std::string_view kLeftOutUnreadable = "its details could not be read: {}";
inline constexpr std::string_view kLeftOutNotSent =
    "the server sent no details for it when asked (it may have been deleted meanwhile)";
inline constexpr std::string_view kLeftOutFetchFailed = "the server could not send its details: {}";
// What the listing had to recover from: the page size it came down to; why it
// stopped early. A folder that another client renumbered while it was read.
inline constexpr std::string_view kListedInPages =
    "the mail server was too slow to list new mail all at once, so Ovel listed it {} messages at a time";
inline constexpr std::string_view kListingCutShort =
    "the listing stopped early ({}); Ovel kept what it had read and reads the rest next time";
inline constexpr std::string_view kRenumbered = "'{}' was renumbered by the server while it was being read";
// Why a listing stopped early because it held all it may: the MiB it keeps.
inline constexpr std::string_view kListingFull = "the messages' details it had read came to {} MiB";
// A folder that holds mail whose search finds none of it, as the founder
// reads it: the folder, then how many messages the server says it holds.
inline constexpr std::string_view kSearchFoundNothing =
    "the mail server says '{}' holds {} messages but finds none of them when Ovel asks which they are, so Ovel "
    "could not read that folder; it asks again on the next read";

// Stored ids. {} is the whole id.
inline constexpr std::string_view kNotThisAccount = "'{}' is not an IMAP id for this account";
inline constexpr std::string_view kNoUid = "'{}' has no UID";
// The whole id, or the spam folder's name.
inline constexpr std::string_view kNoUidvalidity = "'{}' has no UIDVALIDITY";
inline constexpr std::string_view kNoFolder = "'{}' has no folder";

// What ends a message's text, and its HTML, cut at the most the index keeps.
inline constexpr std::string_view kTextCutMark =
    "\n\n[Ovel keeps the first 8 MiB of a message's text; the rest of this one stays on the mail server.]";
inline constexpr std::string_view kHtmlCutMark =
    "<p>[Ovel keeps the first 8 MiB of a message's text; the rest of this one stays on the mail server.]</p>";

// The body fetch. The whole id, then the protocol layer's description.
inline constexpr std::string_view kCannotFetch = "could not fetch '{}': {}";
inline constexpr std::string_view kLostFetching = "lost the connection fetching '{}': {}";
inline constexpr std::string_view kNoBody = "the mail server's reply for '{}' carried no body";
// The whole id, then the reader's description.
inline constexpr std::string_view kUnreadableBody = "the mail server's reply for '{}' could not be read: {}";
inline constexpr std::string_view kCannotParseBody = "could not parse the message body for '{}'";
// The whole id, then how many texts the reply carried.
inline constexpr std::string_view kUnplacedBodies =
    "the mail server's reply for '{}' carried {} message texts without saying which message each is";

// The flag sweep and the list-mark walk. The JSON reader's or encoder's
// description; the protocol layer's description; the status word as
// status_name gives it.
inline constexpr std::string_view kSweepCursorUnreadable = "could not read the IMAP cursor: {}";
inline constexpr std::string_view kSweepUnwritable = "could not encode the flag sweep: {}";
inline constexpr std::string_view kCannotAskFlags = "could not ask the mail server for flags: {}";
inline constexpr std::string_view kClosedInFlags = "the mail server closed the connection while reading flags";
inline constexpr std::string_view kLostFlags = "lost the connection reading flags: {}";
inline constexpr std::string_view kFlagsRefused = "the mail server refused the flags request ({})";
inline constexpr std::string_view kWalkUnwritable = "could not encode the list-header walk: {}";
inline constexpr std::string_view kCannotAskLists = "could not ask the mail server for list headers: {}";
inline constexpr std::string_view kClosedInLists = "the mail server closed the connection while reading list headers";
inline constexpr std::string_view kLostLists = "lost the connection reading list headers: {}";
inline constexpr std::string_view kListsRefused = "the mail server refused the list-header request ({})";

// Gmail's tabs and the spam mirror. The tab name or the folder, then the
// protocol layer's description.
inline constexpr std::string_view kCannotListInbox = "could not list INBOX: {}";
inline constexpr std::string_view kCannotSearchTab = "could not search INBOX for {}: {}";
inline constexpr std::string_view kCannotListFolder = "could not list '{}': {}";
// The spam folder, then the MiB the listing keeps.
inline constexpr std::string_view kSpamTooLarge = "the newest messages of '{}' came to more than {} MiB of details";
// The lines written to standard error when either read fails: the account id,
// then the failure sentence.
inline constexpr std::string_view kTabsNotRead = "mail: Gmail tabs not read this pass for {}: {}\n";
inline constexpr std::string_view kSpamNotRead = "mail: Spam not read this pass for {}: {}\n";

// The listing's step labels; {} is the folder.
inline constexpr std::string_view kCapabilitiesLabel = "check capabilities";
inline constexpr std::string_view kFoldersLabel = "list folders";
inline constexpr std::string_view kOpenLabel = "open '{}'";
inline constexpr std::string_view kSearchNewLabel = "search '{}' for new mail";
inline constexpr std::string_view kFetchNewLabel = "fetch '{}' message details";
inline constexpr std::string_view kSearchOldLabel = "search '{}' for older mail";
inline constexpr std::string_view kFetchOldLabel = "fetch '{}' older message details";
inline constexpr std::string_view kLookForLastLabel = "ask '{}' for the last message read";
inline constexpr std::string_view kSearchNewestLabel = "search '{}' for its newest message";

// The body fetch's labels; {} is the whole id.
inline constexpr std::string_view kFetchLabel = "fetch '{}'";
inline constexpr std::string_view kReadReplyLabel = "read the reply for '{}'";
// The refreshes' labels; {} is the folder.
inline constexpr std::string_view kRereadFlagsLabel = "re-read flags in '{}'";
inline constexpr std::string_view kReadListsLabel = "read list headers in '{}'";
// Gmail's labels; {} is the tab name or the spam folder.
inline constexpr std::string_view kListInboxLabel = "list INBOX for Gmail's tabs";
inline constexpr std::string_view kSearchTabLabel = "search INBOX for {}";
inline constexpr std::string_view kListFolderLabel = "list '{}'";
inline constexpr std::string_view kFetchEnvelopesLabel = "fetch '{}' envelopes";

}  // namespace ovel::ingest::imap::sentence
