// The MIME parser the IMAP source reads mail with (GMime), behind a few
// owning handles, so that no GObject reference is ever counted by hand.
//
// Only the IMAP source's own files include this: GMime's headers pull in
// GLib, which nothing above the source needs to see.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gmime/gmime.h>

namespace ovel::ingest::imap::mime {

struct Unref {
  void operator()(void* object) const { g_object_unref(object); }
};
template <class T>
using Owned = std::unique_ptr<T, Unref>;

// Parses `bytes` as one RFC 5322 message (headers, then an optional body)
// with the parser's default settings; GMime is initialised on first use.
// None when the bytes hold no header at all. The bytes are copied, so the
// message outlives them.
Owned<GMimeMessage> parse(std::string_view bytes);

// The most bytes of one header field (its first line and its folded
// continuations) that the whole-message parse and the listing's header
// section keep; the rest of a longer field is dropped before the parser
// sees it (see cap_field).
inline constexpr std::size_t kHeaderFieldCap = std::size_t{64} << 10;

// parse() for a whole message as a mail server or a mail folder holds it.
//
// A header block that ends without its blank line (some mailers and
// gateways write none) ends at its first line that is neither a header field
// nor a folded continuation, and that line starts the body, as mail readers
// recover it; the parser alone would drop it with the rest of the text. The
// repair applies only where no field follows that line in the block, or where
// the block runs to the end of the bytes (the parser would find no body at
// all): one odd line among real fields (a continuation that lost its leading
// space, a line without a colon) is only that, and the parser skips it while
// the fields after it stay fields.
//
// A field of the top header block longer than kHeaderFieldCap bytes (a To
// header of a million addresses) is cut as cap_field cuts it, and its name,
// as written, is added to `cut` when given.
Owned<GMimeMessage> parse_whole(std::string_view bytes, std::vector<std::string>* cut = nullptr);

// Where the body of `bytes` starts when its header block has no blank line
// at its end: the offset of the first line, after at least one header
// field, that is neither a field ("name:", the name printable ASCII without
// a colon, white space allowed before the colon) nor a continuation (it
// starts with a space or a tab), when no field follows it before the blank
// line, or when there is no blank line (or nothing but white space after
// it). None when the block has no such line, when the bytes are all header
// fields, or when the first line is no header.
std::optional<std::size_t> unmarked_body_start(std::string_view bytes);

// One header field (its name, colon, value and folded lines, line ends
// included) cut to at most `cap` bytes: at the last comma before the cap (so
// an address list keeps whole addresses), else at the last white space or
// line end in the last quarter before it (so ids and words stay whole), else
// at a character; trailing white space dropped. Whole when it fits.
std::string_view cap_field(std::string_view field, std::size_t cap);

// A header block (the listing's header section) with every field longer than
// `cap` bytes cut by cap_field, each cut field ended by CR LF.
std::string cap_header_fields(std::string_view block, std::size_t cap);

// The addresses of an address header, in header order: each mailbox's
// address, every member of every group, entries without an address skipped.
// Addresses are copied as the parser gives them (no lower-casing, trimming
// or removal of repeats); a null list gives none.
std::vector<std::string> address_emails(InternetAddressList* list);

// A message id as the MIME parser gave it, in the one form thread keys are
// made of: white space removed (a mailer that folded a long id across lines
// split it, and a key cut at the space would chain nothing), and stray angle
// brackets at its ends ("<<a@b>>" reads as "<a@b") dropped. Empty when
// nothing is left.
std::string clean_id(std::string_view id);

// The message ids of a References or In-Reply-To value, each clean_id, in
// header order; an empty id ("<>") is left out; none for a null value.
std::vector<std::string> message_ids(const char* value);

}  // namespace ovel::ingest::imap::mime
