// The Microsoft sign-in's sentences and pages, in one place. Each is an fmt
// template; what fills each {} is said beside it.
#pragma once

#include <string_view>

namespace ovel::ingest::oauth_ms::sentence {

// The two variable names.
inline constexpr std::string_view kNoRegistration =
    "this install has no Microsoft app registration yet \u2014 set {} to the application (client) id of an Entra app "
    "registered as a public client with redirect http://127.0.0.1, and {} to its directory (tenant) id if that "
    "registration is single-tenant";
// The tenant variable's name.
inline constexpr std::string_view kBadTenant =
    "{} is not a directory id, domain or authority alias \u2014 it may contain only letters, digits, dots and dashes";

// The system's error text.
inline constexpr std::string_view kCannotBind = "could not open a local port for sign-in: {}";
inline constexpr std::string_view kNoAddress = "could not resolve to any address";
inline constexpr std::string_view kCannotReadPort = "could not read the local port: {}";
inline constexpr std::string_view kTimedOut = "the sign-in didn't complete \u2014 try again";
inline constexpr std::string_view kCannotAccept = "could not accept the browser's redirect: {}";
inline constexpr std::string_view kCannotRead = "could not read the browser's redirect: {}";

inline constexpr std::string_view kMalformed = "the request line was malformed";
inline constexpr std::string_view kNoQuery = "the request carried no query string";
inline constexpr std::string_view kErrorWithDescription = "{}: {}";  // error, error_description
inline constexpr std::string_view kNoCode = "the redirect was missing its code";
inline constexpr std::string_view kNoState = "the redirect was missing its state";
inline constexpr std::string_view kWrongState = "this redirect does not match the sign-in that was started";

// The HTTP client's error text.
inline constexpr std::string_view kCannotReach = "could not reach Microsoft: {}";
// The status ("400 Bad Request"), then the trimmed body's first 300 characters.
inline constexpr std::string_view kRefused = "Microsoft refused the sign-in ({}): {}";
inline constexpr std::string_view kRefusedSilently = "Microsoft refused the sign-in ({}), without saying why.";
// The JSON reader's error text.
inline constexpr std::string_view kUnreadableReply = "could not read Microsoft's reply: {}";

// The pages for the browser.
inline constexpr std::string_view kSignedInPage =
    "<html><body>Signed in. Return to Ovel to finish connecting this mailbox.</body></html>";
// The failure's sentence, escaped.
inline constexpr std::string_view kFailedPage =
    "<html><body>That sign-in did not complete: {}<br><br>Return to Ovel and try again.</body></html>";

}  // namespace ovel::ingest::oauth_ms::sentence
