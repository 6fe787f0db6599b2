// The stored brief of one day, read for the cloud's record shape.
#include "brief/local_brief.h"

#include <fmt/format.h>

#include "brief/local_time.h"
#include "brief/records.h"
#include "store/assistant/generated.h"

namespace ovel::brief {

namespace {

constexpr std::string_view kLocalId = "local:{}";

}  // namespace

Result<std::optional<cloud::Brief>> local_brief(store::Store& store, std::chrono::year_month_day day) {
  const std::string id = date_text(day);
  auto row = store::generated(store, store::kBriefKind, id);
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::optional<cloud::Brief>();
  auto data = text::read_json<BriefData>((*row)->data);
  if (!data) return std::unexpected(std::move(data.error()));
  store::GeneratedDoc& doc = **row;
  return std::optional<cloud::Brief>(cloud::Brief{
      .id = fmt::format(fmt::runtime(kLocalId), doc.id),
      .for_date = doc.for_date.value_or(doc.id),
      .headline = std::move(data->headline),
      .content = std::move(data->content),
      // When the brief shown was written: a rewrite of the day's brief keeps
      // the row's first generation, which is the time of another text.
      .generated_at = std::move(doc.updated_at),
      .is_today = true,
      .coverage = std::move(data->coverage),
  });
}

}  // namespace ovel::brief
