// Debtor, speaker and machine rules: who owes an obligation, whether the
// writer of the evidence commits or asks, and whether an ask in machine mail
// is one the founder should carry.
//
// The owed-by text is the model's free text naming the debtor: names,
// addresses or both ("Dana <dana@x.com>, founder@me.com"). Only its address
// tokens place a debtor; names alone place nobody. Every function borrows its
// texts, never fails and is safe from any number of threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "noise/owner.h"

namespace ovel::obligations {

// Who owes: the founder, or someone else.
enum class Side : std::uint8_t { Me = 0, Them = 1 };

// "me" or "them", as the ledger's ball-in-court column records the side.
constexpr std::string_view as_str(Side side) { return side == Side::Me ? "me" : "them"; }

// The addresses of a conversation's participants, ASCII letters lower-cased,
// as `debtor_addresses` writes them.
using Participants = std::unordered_set<std::string>;

// The address tokens of an owed-by text, in order, ASCII letters lower-cased.
// The text is cut at white space and at < > ( ) , ; " ' [ ]; each piece is
// trimmed of every character that is not a letter, a digit, "@" or "+"; a
// piece is an address when it has an "@" after its first character and a "."
// after that "@". "@x.com" and "a@b" are no addresses.
std::vector<std::string> debtor_addresses(std::string_view owed_by);

// Me as soon as one address is the founder's, also with a "+tag" in its
// local part ("founder+ovel@me.com"; a local part that starts with "+" is
// taken as written); Them when there are addresses and none is; no side for
// a text of names only.
std::optional<Side> owes_from(std::string_view owed_by, const noise::Owner& owner);

// True when the text names no debtor the system can place: no address, no
// word for the founder ("you", "me", "the founder", ...) and not the domain
// of one of the founder's addresses (webmail domains do not count: naming
// "gmail.com" names no organisation).
bool names_no_debtor(std::string_view owed_by, const noise::Owner& owner);

// True when someone else owes and one of the addresses, as written, is a
// machine sender (noise/machine.h).
bool owed_by_a_machine(std::string_view owed_by, const noise::Owner& owner);

// True when two person texts (a name, an address) name the same person:
// equal once trimmed and lower-cased, or a piece of at least 3 bytes of b's
// local part (cut at ".", "_", "-", space and tab) occurs inside a. Either
// blank: false.
bool same_person(std::string_view a, std::string_view b);

// True when someone else owes and none of the debtor addresses takes part in
// the conversation; with no participants known, any outside debtor is a
// stranger.
bool owed_by_a_stranger(std::string_view owed_by, const Participants& participants, const noise::Owner& owner);

// True when the writer of the quote commits to doing the action ("thanks, I
// will send the deck tomorrow"): no chosen clause asks the reader ("I will
// need you to ..."), the best clause holds a commitment, and the part from
// the commitment on shares at least one of the action's words and no fewer
// than the part before it.
bool speaker_commits(std::string_view quote, std::string_view action);

// True when a chosen clause of the quote asks the reader a question and none
// offers to do something for the reader.
bool asks_the_reader(std::string_view quote, std::string_view action);

// True when an ask in machine mail carries nothing at stake for the founder:
// a security notice (by subject or quote), advice ("you may want to upgrade
// your plan"), or mail in which neither the quote nor the subject names a
// failure, expiry, payment or deadline. An absent subject is the empty text.
bool machine_ask_without_stake(std::string_view quote, std::optional<std::string_view> subject);

// The domain of the assistant's own update and report mail: the build
// setting OVEL_UPDATE_MAIL_DOMAIN.
std::string_view update_mail_domain();

// True when the sender's domain (after its last "@", trimmed, ASCII
// lower-cased) is `update_domain` or a subdomain of it; a domain that only
// ends with the same letters ("notovel.app") is not.
bool from_ovels_own_report(std::string_view sender, std::string_view update_domain = update_mail_domain());

}  // namespace ovel::obligations
