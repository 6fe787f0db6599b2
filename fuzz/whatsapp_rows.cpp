// Fuzz target: the WhatsApp client's database as the import reads a copy of
// it: rows of its four tables holding any value of any type.
//
// The database is another program's, and its rows were written by the
// founder's contacts: any value in any column must give messages, skipped
// rows or a sentence naming the column, never a crash. What is kept is in
// date order, belongs to a chat of a kind the program knows, and carries
// the chat's chain id and an instant the index can store.
//
// Input: rows, each a table byte then that table's values in column order;
// a value is a type byte (null, integer, real, text, blob) and its bytes (8
// for a number, a length byte and that many for text or a blob).
#include <sqlite3.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "ingest/whatsapp/client_tables.h"
#include "ingest/whatsapp/read.h"
#include "text/time.h"

namespace {

// Each table's insert, its values in the order the input gives them.
constexpr const char* kInserts[] = {
    "INSERT INTO ZWACHATSESSION (Z_PK, ZCONTACTJID, ZPARTNERNAME) VALUES (?, ?, ?)",
    "INSERT INTO ZWAGROUPMEMBER (Z_PK, ZMEMBERJID, ZCONTACTNAME, ZFIRSTNAME) VALUES (?, ?, ?, ?)",
    "INSERT INTO ZWAPROFILEPUSHNAME (ZJID, ZPUSHNAME) VALUES (?, ?)",
    ("INSERT INTO ZWAMESSAGE (ZCHATSESSION, ZGROUPMEMBER, ZISFROMME, ZMESSAGETYPE, ZMESSAGEDATE, ZSTANZAID, ZTEXT) "
     "VALUES (?, ?, ?, ?, ?, ?, ?)"),
};

// The copy the import reads, in memory-backed storage where there is some.
struct Copy {
  Copy() {
    const std::filesystem::path root = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string folder = (root / "ovel-fuzz-wa-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) __builtin_trap();
    path = std::filesystem::path(folder) / "ChatStorage.sqlite";
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK ||
        sqlite3_exec(db, ovel::ingest::whatsapp::kClientTables, nullptr, nullptr, nullptr) != SQLITE_OK)
      __builtin_trap();
    for (int i = 0; i < 4; ++i) {
      if (sqlite3_prepare_v2(db, kInserts[i], -1, &insert[i], nullptr) != SQLITE_OK) __builtin_trap();
    }
  }
  ~Copy() {
    for (sqlite3_stmt* st : insert) sqlite3_finalize(st);
    sqlite3_close(db);
    std::error_code ec;
    std::filesystem::remove_all(path.parent_path(), ec);
  }
  std::filesystem::path path;
  sqlite3* db = nullptr;
  sqlite3_stmt* insert[4] = {};
};

Copy& copy() {
  static Copy c;
  return c;
}

// Binds the next value of the input to parameter `i`; false at its end.
bool bind_next(sqlite3_stmt* st, int i, std::string_view& in) {
  if (in.empty()) return false;
  const unsigned type = static_cast<unsigned char>(in.front()) % 5;
  in.remove_prefix(1);
  if (type == 0) return sqlite3_bind_null(st, i) == SQLITE_OK;
  if (type == 1 || type == 2) {
    if (in.size() < 8) return false;
    std::uint64_t bits = 0;
    std::memcpy(&bits, in.data(), 8);
    in.remove_prefix(8);
    if (type == 1) return sqlite3_bind_int64(st, i, static_cast<sqlite3_int64>(bits)) == SQLITE_OK;
    double d = 0;
    std::memcpy(&d, &bits, 8);
    return sqlite3_bind_double(st, i, d) == SQLITE_OK;
  }
  if (in.empty()) return false;
  const std::size_t n = std::min<std::size_t>(static_cast<unsigned char>(in.front()), in.size() - 1);
  const char* bytes = in.data() + 1;
  in.remove_prefix(1 + n);
  return type == 3 ? sqlite3_bind_text(st, i, bytes, static_cast<int>(n), SQLITE_TRANSIENT) == SQLITE_OK
                   : sqlite3_bind_blob(st, i, bytes, static_cast<int>(n), SQLITE_TRANSIENT) == SQLITE_OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ovel;
  Copy& c = copy();
  if (sqlite3_exec(c.db,
                   "BEGIN; DELETE FROM ZWACHATSESSION; DELETE FROM ZWAGROUPMEMBER; DELETE FROM ZWAPROFILEPUSHNAME;"
                   "DELETE FROM ZWAMESSAGE;",
                   nullptr, nullptr, nullptr) != SQLITE_OK)
    __builtin_trap();
  std::string_view in(reinterpret_cast<const char*>(data), size);
  while (!in.empty()) {
    sqlite3_stmt* st = c.insert[static_cast<unsigned char>(in.front()) % 4];
    in.remove_prefix(1);
    bool whole = true;
    for (int i = 1; i <= sqlite3_bind_parameter_count(st) && whole; ++i) whole = bind_next(st, i, in);
    if (whole) (void)sqlite3_step(st);  // a repeated key is refused, as the client's own would be
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
  }
  if (sqlite3_exec(c.db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) __builtin_trap();

  auto messages = ingest::whatsapp::read_messages(c.path, ingest::whatsapp::watermark_date(std::nullopt));
  if (!messages) {
    if (messages.error().empty()) __builtin_trap();
    return 0;
  }
  std::string last;
  for (const store::WaMessage& m : *messages) {
    if (m.session_kind != "dm" && m.session_kind != "group") __builtin_trap();
    if (m.chain_id != "wa:" + m.session_jid) __builtin_trap();
    if (!text::parse_rfc3339(m.sent_at) || m.sent_at < last) __builtin_trap();
    last = m.sent_at;
  }
  return 0;
}
