// The seed corpus of the answer-reading fuzz target, and every crash input
// saved beside it, replayed through the fuzz entry point itself, so that an
// input that once broke the reader stays fixed in every build.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

extern "C" int ovel_fuzz_entry_triage_claims(const std::uint8_t* data, std::size_t size);

namespace {

TEST(FuzzReplay, EverySeedOfTheAnswerReaderRunsClean) {
  std::size_t seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(OVEL_FUZZ_CORPUS_triage_claims)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string input{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(ovel_fuzz_entry_triage_claims(reinterpret_cast<const std::uint8_t*>(input.data()), input.size()), 0)
        << entry.path();
    ++seeds;
  }
  EXPECT_GE(seeds, 10u);
}

}  // namespace
