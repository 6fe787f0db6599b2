// The words sent to the local model for one reply draft, and the reading of
// what comes back.
//
// The prompt names what is owed, whom to greet, the ask in the sender's
// words, the deadline as written, the founder's style examples and the
// thread (its prose fenced as outside text; the mail fields shown on header
// lines made unable to leave their line or open a block). The answer is one
// JSON object: a body and a note, or a no_reply with why. A draft keeps only
// sentences whose dates and amounts the thread itself holds, loses any
// address after its greeting and must have eight words or more.
//
// Pure functions; any thread. The only varying element is the fence's
// random tag, injectable for tests.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "fence/fence.h"
#include "noise/owner.h"
#include "store/ledger/entries.h"
#include "store/mail/message.h"
#include "text/regex.h"

namespace ovel::prepared {

// The reply instruction (the system prompt), 1,162 characters.
extern const std::string_view kSystemPrompt;

// Each message's prose is cut to this many characters.
inline constexpr std::size_t kProseCharacters = 1500;

// The sender's name fit for a greeting: trimmed, stripped of quotation marks
// and apostrophes at both ends; none when absent, empty or an address.
std::optional<std::string> display_name(const store::StoredMessage& message);

// The thread as text, one header and one prose per message, oldest first.
// Fenced for the prompt; unfenced as the text the answer's guards test
// against.
std::string thread_text(std::span<const store::StoredMessage> thread, const noise::Owner& owner, bool fenced,
                        const fence::RandomSource& random = fence::system_random());

// The user prompt for a reply to the entry's ask.
std::string build_prompt(const store::LedgerEntry& entry, std::span<const store::StoredMessage> thread,
                         const noise::Owner& owner, std::string_view style,
                         const fence::RandomSource& random = fence::system_random());

// A usable reply: the body guarded, greeting fixed and trimmed; the model's
// note when not blank; how many sentences the guards removed.
struct Drafted {
  std::string body;
  std::optional<std::string> note;
  std::size_t removed = 0;

  friend bool operator==(const Drafted&, const Drafted&) = default;
};

// What the model answered.
struct Answered {
  struct Draft {
    Drafted drafted;
    friend bool operator==(const Draft&, const Draft&) = default;
  };
  struct NoReply {
    std::string why;  // at most 200 characters
    friend bool operator==(const NoReply&, const NoReply&) = default;
  };
  struct Unusable {
    friend bool operator==(const Unusable&, const Unusable&) = default;
  };
  std::variant<Draft, NoReply, Unusable> outcome;

  friend bool operator==(const Answered&, const Answered&) = default;
};

// Reads the answer from its first "{" to its last "}" as one JSON value;
// `source` is the unfenced thread the guards test against. Never fails.
Answered read_answer(std::string_view answer, std::string_view source);

// The text with an address right after its opening greeting removed
// ("Hi jane@x.example, thanks" → "Hi, thanks"); otherwise unchanged.
std::string no_address_in_greeting(std::string_view text);
// The greeting pattern, for the cross-check against a second engine.
const text::Regex& greeting_pattern();

}  // namespace ovel::prepared
