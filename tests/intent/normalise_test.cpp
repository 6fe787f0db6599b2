// The canonical form of a question, which every refusal test and rule
// pattern sees.
#include <string_view>

#include <gtest/gtest.h>

#include "intent/parse.h"

namespace ovel::intent {
namespace {

TEST(Normalise, StripsFramingAndExpandsContractions) {
  struct Case {
    std::string_view question;
    std::string_view normalised;
  };
  const Case cases[] = {
      {"Hey Ovel, how many emails did I get today?", "how many emails did i get today"},
      {"Can you tell me what’s overdue?", "what is overdue"},
      {"please", ""},
      {"  \t ", ""},
      // The comma "please" leaves behind goes in the same cycle.
      {"please, how many unread", "how many unread"},
      {"tell me, please, what is new", "what is new"},
      // A phrase ending in "-", "," or ":" goes whatever follows it.
      {"ovel - what's new", "what is new"},
      {"ovel -what's new", "what is new"},
      {"ok ovel: what's new", "what is new"},
      // Otherwise only before a space, "," or ":": "just" stays in "justin's".
      {"justin's emails", "justin's emails"},
      {"hiking photos", "hiking photos"},
      {"so-so mail", "so-so mail"},
      {"just: unread", "unread"},
      // Trailing words go only as whole words; punctuation wherever it ends the text.
      {"what is new thank you", "what is new"},
      {"what is newplease", "what is newplease"},
      {"What is new?!?", "what is new"},
      {"unread right now please", "unread"},
      // Whole-word contractions, "whats" and "whos" among them.
      {"Whats new", "what is new"},
      {"whos waiting on me", "who is waiting on me"},
      {"who's there and what's that", "who is there and what is that"},
      {"whatsapp what'sup", "whatsapp what'sup"},
      // Quotes read straight, text lower-cased in full, white space collapsed.
      {"“Quoted” ‘single’ `tick`", "\"quoted\" 'single' 'tick'"},
      {"HOW MANY ÉMAILS\u00a0from\u2003SAM", "how many émails from sam"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalise(c.question), c.normalised) << c.question;
}

}  // namespace
}  // namespace ovel::intent
