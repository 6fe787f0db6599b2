// How much of a peer's answer body the program holds at most, by what the
// body carries (Response::text and Response::excerpt take one of these, or a
// cap of the caller's own such as a model answer's).
//
// A body is read into memory to be parsed or quoted, and a peer that is
// broken or hostile may send one that never ends; without a cap the reader
// would grow until the program runs out of memory. Each cap is far above
// what its peers send: a refusal's text is a sentence or a small JSON
// object; the local model server's list of models is a few hundred bytes a
// model; a page of mail is a few dozen messages with their bodies, each of
// which the index keeps only its first 8 MiB of text of.
#pragma once

#include <chrono>
#include <cstddef>

namespace ovel::net {

// The body of an answer outside 2xx, read to be quoted in a sentence.
inline constexpr std::size_t kMaxErrorBody = std::size_t{4} << 10;
// How long such a body is waited for (Response::excerpt). A refusal's few
// bytes come with its status; one that drips in is quoted as far as it
// came, rather than holding its caller for the whole request's limit (a
// model's, minutes) and then quoted as nothing.
inline constexpr std::chrono::milliseconds kErrorBodyTime{5'000};
// A list or a record of a service: the local model server's models and its
// loaded ones, a health probe, a token reply, an account, search results,
// the weather, an update manifest.
inline constexpr std::size_t kMaxListBody = std::size_t{4} << 20;
// A page of mail or one message with its body: a Microsoft Graph page or
// message, a page or a message of the hosted mailbox, any other record of
// the cloud.
inline constexpr std::size_t kMaxPageBody = std::size_t{32} << 20;

}  // namespace ovel::net
