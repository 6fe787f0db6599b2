// The build's collector address and ingest token (see export.h), compiled in
// from the build settings of this folder's CMakeLists.txt.
#include "otel/export.h"

namespace ovel::otel {

std::string_view build_collector() { return OVEL_TELEMETRY_COLLECTOR; }
std::string_view build_token() { return OVEL_TELEMETRY_TOKEN; }

}  // namespace ovel::otel
