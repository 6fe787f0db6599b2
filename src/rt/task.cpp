// The non-template half of tasks: turning what a task threw into a failure.
#include "rt/task.h"

#include <fmt/format.h>

namespace ovel::rt::detail {

TaskError failure_of(std::exception_ptr e) {
  try {
    std::rethrow_exception(std::move(e));
  } catch (const std::exception& x) {
    return TaskError{TaskError::Kind::failed, x.what()};
  } catch (...) {
    return TaskError{TaskError::Kind::failed, "unknown error"};
  }
}

TaskError timed_out_after(std::chrono::nanoseconds limit) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(limit).count();
  return TaskError{TaskError::Kind::timed_out, fmt::format("timed out after {} ms", ms)};
}

}  // namespace ovel::rt::detail
