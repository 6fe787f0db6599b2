// The root certificates IMAP trusts, generated at build time.
//
// tools/root_certs reads the certificate authorities Debian's ca-certificates
// package enables and writes them, in DER form, into a source file of the
// build; this header is its interface. The list is fixed when the program is
// built: nothing on the running system can add to it or take from it.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace ovel::ingest::imap {

// Each root's DER bytes, in the bundle's order.
std::span<const std::string_view> embedded_roots();

}  // namespace ovel::ingest::imap
