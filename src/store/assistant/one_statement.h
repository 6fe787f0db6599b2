// Operations of one statement over a Store, the shape most of the assistant
// tables' operations take: a write under the lock, or a read through a
// reader turned into records row by row. Each answers SQLite's text for a
// failure unchanged. Internal to the store's assistant files.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <string_view>
#include <utility>
#include <vector>

#include "store/store.h"
#include "text/result.h"

namespace ovel::store::detail {

// Runs `sql` with `args` bound to ?1, ?2, ... under the lock; answers the
// rows it changed.
template <class... A>
[[nodiscard]] Result<std::int64_t> write_one(Store& store, std::stop_token stop, std::string_view sql,
                                             const A&... args) {
  auto guard = store.lock(std::move(stop));
  if (!guard) return fail(guard.error());
  return guard->conn().run(sql, args...);
}

// Steps `sql` through a reader, handing each row to `take(const Stmt&)`
// until it answers false or the rows end.
template <class Take, class... A>
[[nodiscard]] Status each_row(Store& store, std::stop_token stop, std::string_view sql, Take&& take,
                              const A&... args) {
  auto reader = store.read(std::move(stop));
  if (!reader) return fail(reader.error());
  auto st = reader->conn().prepare(sql);
  if (!st) return fail(st.error());
  st->bind_all(args...);
  for (;;) {
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row || !take(static_cast<const Stmt&>(*st))) return {};
  }
}

// Every row of `sql` through a reader, each made into a record by
// `make(const Stmt&)`.
template <class Make, class... A>
[[nodiscard]] auto read_all(Store& store, std::stop_token stop, std::string_view sql, Make&& make, const A&... args)
    -> Result<std::vector<std::invoke_result_t<Make&, const Stmt&>>> {
  std::vector<std::invoke_result_t<Make&, const Stmt&>> out;
  auto take = [&](const Stmt& row) {
    out.push_back(make(row));
    return true;
  };
  if (auto s = each_row(store, std::move(stop), sql, take, args...); !s) return fail(s.error());
  return out;
}

// The first row of `sql` through a reader as a record, none when there is
// no row.
template <class Make, class... A>
[[nodiscard]] auto read_first(Store& store, std::stop_token stop, std::string_view sql, Make&& make,
                              const A&... args) -> Result<std::optional<std::invoke_result_t<Make&, const Stmt&>>> {
  std::optional<std::invoke_result_t<Make&, const Stmt&>> out;
  auto take = [&](const Stmt& row) {
    out.emplace(make(row));
    return false;
  };
  if (auto s = each_row(store, std::move(stop), sql, take, args...); !s) return fail(s.error());
  return out;
}

// A write's outcome without its count.
inline Status done(const Result<std::int64_t>& n) {
  if (!n) return fail(n.error());
  return {};
}

}  // namespace ovel::store::detail
