// A WhatsApp client database made by the test: the four tables the import
// reads, with the columns its query uses, in a container folder of the
// test's choosing. Dates go into a column declared TIMESTAMP, as the client
// declares it, so a whole date is stored as an integer and a fractional one
// as a real.
//
// The file is in WAL mode and the writer keeps it open with automatic
// checkpoints off, so rows written since the last checkpoint() live only in
// the -wal file until close() folds them in and removes it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "store/sqlite.h"

namespace ovel::ingest::testing {

class WaDatabase {
 public:
  // Creates folder/ChatStorage.sqlite (and the folder), empty tables.
  explicit WaDatabase(const std::filesystem::path& folder);

  // A chat; answers its Z_PK.
  std::int64_t chat(std::optional<std::string> jid, std::optional<std::string> partner_name = std::nullopt);
  // A group member; answers its Z_PK.
  std::int64_t member(std::optional<std::string> jid, std::optional<std::string> contact_name = std::nullopt,
                      std::optional<std::string> first_name = std::nullopt);
  void push_name(const std::string& jid, const std::string& name);

  // ZMESSAGEDATE as written: none (NULL), a number, or text.
  using Date = std::variant<std::monostate, double, std::string>;
  struct Message {
    std::optional<std::string> stanza_id;
    std::int64_t chat = 0;
    Date date = 700'000'000.0;
    std::optional<std::string> text = "hello";
    std::optional<std::int64_t> type = 0;
    std::optional<std::int64_t> from_me = 0;
    std::optional<std::int64_t> member;
  };
  void message(const Message& m);

  // Any SQL on the writer (renaming a table, odd values).
  void exec(std::string_view sql);
  // Folds the -wal into the main file and empties it.
  void checkpoint();
  // Closes the writer: the -wal and -shm files go.
  void close();

  const std::filesystem::path& path() const { return path_; }
  store::Conn& conn() { return *conn_; }

 private:
  std::filesystem::path path_;
  std::optional<store::Conn> conn_;
};

}  // namespace ovel::ingest::testing
