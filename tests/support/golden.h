// Golden files of JSON records: a record written with its table must equal
// a committed file byte for byte, and the file must read back to the same
// record, so a changed key, order or null shows up as a diff in review.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_home.h"
#include "text/json.h"
#include "text/json_record.h"

namespace ovel::testkit {

enum class AlsoPositional : bool { no, yes };

// Writes `value` compactly and compares it with <dir>/<name>.json (the one
// line and a line feed), then reads the file back to the same value. With
// AlsoPositional::yes, the array of the written values in key order must
// read to the same value too. OVEL_UPDATE_GOLDEN=1 rewrites the file instead
// of comparing.
template <class T>
void expect_golden(const std::filesystem::path& dir, const char* name, const T& value,
                   AlsoPositional positional = AlsoPositional::no) {
  SCOPED_TRACE(name);
  const auto path = dir / (std::string(name) + ".json");
  const text::Json json = text::to_json(value);
  const std::string written = text::dump_json(json);
  if (std::getenv("OVEL_UPDATE_GOLDEN") != nullptr) std::ofstream(path, std::ios::binary) << written << '\n';
  EXPECT_EQ(read_file(path), written + "\n");
  auto back = text::read_json<T>(read_file(path));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, value);
  if (positional == AlsoPositional::no) return;
  text::Json values = text::Json::array();
  for (const auto& [key, v] : json.items()) values.push_back(v);
  auto from_array = text::from_json<T>(values);
  ASSERT_TRUE(from_array) << from_array.error();
  EXPECT_EQ(*from_array, value);
}

}  // namespace ovel::testkit
