// The address halves every sender rule reads.
#include "noise/mail.h"

namespace ovel::noise {

std::string_view local_part(std::string_view address) {
  return address.substr(0, address.find('@'));
}

std::string_view host_part(std::string_view address) {
  const std::size_t at = address.find('@');
  if (at == std::string_view::npos) return {};
  const std::string_view rest = address.substr(at + 1);
  return rest.substr(0, rest.find('@'));
}

}  // namespace ovel::noise
