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

// Until the body fetch is built.
inline constexpr std::string_view kBodiesNotRead = "this version does not read the text of IMAP mail yet";

// The listing's step labels; {} is the folder.
inline constexpr std::string_view kCapabilitiesLabel = "check capabilities";
inline constexpr std::string_view kFoldersLabel = "list folders";
inline constexpr std::string_view kOpenLabel = "open '{}'";
inline constexpr std::string_view kSearchNewLabel = "search '{}' for new mail";
inline constexpr std::string_view kFetchNewLabel = "fetch '{}' message details";
inline constexpr std::string_view kSearchOldLabel = "search '{}' for older mail";
inline constexpr std::string_view kFetchOldLabel = "fetch '{}' older message details";

}  // namespace ovel::ingest::imap::sentence
