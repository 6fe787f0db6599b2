// Every input in a fuzz target's corpus (the seeds written by hand and the
// crash inputs saved once their fault was mended) runs through the target's
// entry point in every build, so an input that once broke a parser stays
// fixed. A target traps on a broken invariant, which ends this test as a
// crash naming nothing; the input being replayed is printed first.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#define OVEL_FUZZ_ENTRY(name) extern "C" int ovel_fuzz_entry_##name(const std::uint8_t* data, std::size_t size);
OVEL_FUZZ_ENTRY(json)
OVEL_FUZZ_ENTRY(bridge_message)
OVEL_FUZZ_ENTRY(imap_answer)
OVEL_FUZZ_ENTRY(mail_headers)
OVEL_FUZZ_ENTRY(dates)
OVEL_FUZZ_ENTRY(search_phrase)
OVEL_FUZZ_ENTRY(mail_html)
OVEL_FUZZ_ENTRY(local_model)
OVEL_FUZZ_ENTRY(api_events)
OVEL_FUZZ_ENTRY(tool_lines)
OVEL_FUZZ_ENTRY(cloud_replies)
OVEL_FUZZ_ENTRY(graph_pages)
OVEL_FUZZ_ENTRY(mcp_request)
OVEL_FUZZ_ENTRY(oauth_redirect)
OVEL_FUZZ_ENTRY(update_manifest)
OVEL_FUZZ_ENTRY(whatsapp_rows)
OVEL_FUZZ_ENTRY(imap_body)
#undef OVEL_FUZZ_ENTRY

namespace {

using Entry = int (*)(const std::uint8_t*, std::size_t);

struct Target {
  const char* name;
  Entry entry;
  const char* corpus;
};

const Target kTargets[] = {
    {"json", ovel_fuzz_entry_json, OVEL_FUZZ_CORPUS_json},
    {"bridge_message", ovel_fuzz_entry_bridge_message, OVEL_FUZZ_CORPUS_bridge_message},
    {"imap_answer", ovel_fuzz_entry_imap_answer, OVEL_FUZZ_CORPUS_imap_answer},
    {"mail_headers", ovel_fuzz_entry_mail_headers, OVEL_FUZZ_CORPUS_mail_headers},
    {"dates", ovel_fuzz_entry_dates, OVEL_FUZZ_CORPUS_dates},
    {"search_phrase", ovel_fuzz_entry_search_phrase, OVEL_FUZZ_CORPUS_search_phrase},
    {"mail_html", ovel_fuzz_entry_mail_html, OVEL_FUZZ_CORPUS_mail_html},
    {"local_model", ovel_fuzz_entry_local_model, OVEL_FUZZ_CORPUS_local_model},
    {"api_events", ovel_fuzz_entry_api_events, OVEL_FUZZ_CORPUS_api_events},
    {"tool_lines", ovel_fuzz_entry_tool_lines, OVEL_FUZZ_CORPUS_tool_lines},
    {"cloud_replies", ovel_fuzz_entry_cloud_replies, OVEL_FUZZ_CORPUS_cloud_replies},
    {"graph_pages", ovel_fuzz_entry_graph_pages, OVEL_FUZZ_CORPUS_graph_pages},
    {"mcp_request", ovel_fuzz_entry_mcp_request, OVEL_FUZZ_CORPUS_mcp_request},
    {"oauth_redirect", ovel_fuzz_entry_oauth_redirect, OVEL_FUZZ_CORPUS_oauth_redirect},
    {"update_manifest", ovel_fuzz_entry_update_manifest, OVEL_FUZZ_CORPUS_update_manifest},
    {"whatsapp_rows", ovel_fuzz_entry_whatsapp_rows, OVEL_FUZZ_CORPUS_whatsapp_rows},
    {"imap_body", ovel_fuzz_entry_imap_body, OVEL_FUZZ_CORPUS_imap_body},
};

class Replay : public testing::TestWithParam<Target> {};

TEST_P(Replay, EveryInputOfTheCorpusRunsClean) {
  const Target& target = GetParam();
  std::size_t inputs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(target.corpus)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string input{std::istreambuf_iterator<char>(in), {}};
    std::cerr << "replaying " << entry.path().filename().string() << "\n";
    EXPECT_EQ(target.entry(reinterpret_cast<const std::uint8_t*>(input.data()), input.size()), 0) << entry.path();
    ++inputs;
  }
  EXPECT_GE(inputs, 8u) << "the corpus of " << target.name << " has lost its seeds";
}

INSTANTIATE_TEST_SUITE_P(Fuzz, Replay, testing::ValuesIn(kTargets),
                         [](const testing::TestParamInfo<Target>& info) { return std::string(info.param.name); });

}  // namespace
