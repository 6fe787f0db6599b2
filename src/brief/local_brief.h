// The brief this computer wrote for one local day, in the shape the cloud
// gives its own brief, for the local answers to the founder's questions and
// the front end's brief.
#pragma once

#include <chrono>
#include <optional>

#include "cloud/records/brief.h"
#include "store/store.h"
#include "text/result.h"

namespace ovel::brief {

// The stored brief of that day ("brief" row with the date "YYYY-MM-DD" as
// its id) as a cloud::Brief: id "local:" and the date, for_date the row's
// (else its id), headline, content and coverage of the stored BriefData,
// generated_at the row's first generation, is_today always true. The model
// and prompt version stay behind. None when no brief was written for that
// day; the index's error or the JSON reader's message when the row cannot
// be read. A damaged row is reported, never repaired.
[[nodiscard]] Result<std::optional<cloud::Brief>> local_brief(store::Store& store, std::chrono::year_month_day day);

}  // namespace ovel::brief
