// The fixed patterns of claim screening, each written exactly as the rule
// that uses it quotes it, compiled once on first use as a function-local
// static and only read afterwards (so the compiled program is shared by
// every thread). A pattern that does not compile throws on first use, so the
// test that touches every cell fails loudly instead of a rule never matching.
//
// Internal to the triage module, except `cells()`, which lists every cell by
// name for the tests that compare the engine with a second one.
#pragma once

#include <span>
#include <string_view>

#include "text/regex.h"

namespace ovel::triage::patterns {

// The quote asks for something or reports trouble ("please", "overdue").
const text::Regex& ask_or_trouble();

// An action that is only to attend, and what may follow it: a conjunction,
// then a deliverable verb.
const text::Regex& attendance();
const text::Regex& conjunction();
const text::Regex& deliverable();

// An action that names an act; a bare contact verb at its start; and what
// is taken out of the rest before judging it (addresses and possessives,
// then capitalised words).
const text::Regex& act();
const text::Regex& contact_verb();
const text::Regex& address_or_possessive();
const text::Regex& capitalised();

// A quote that is one item of a bulleted or numbered list.
const text::Regex& listed_step();

// The writer speaks for themself or their team ("I'll", "attached is").
const text::Regex& first_person();

// A polite imperative at the start of a quote, its verb in group 2; and a
// request of the reader anywhere in it.
const text::Regex& polite_imperative();
const text::Regex& request();

struct Cell {
  std::string_view name;
  const text::Regex& (*get)();
};

// Every cell of the module.
std::span<const Cell> cells();

}  // namespace ovel::triage::patterns
