// The security rule (see security.h).
#include "obligations/security.h"

namespace ovel::obligations {

// The pattern is compiled on the first call and the same object is returned from then on, so
// callers may keep the reference.
const text::Regex& security_rule() {
  static const text::Regex re(
      R"re((?i)(security (alert|notice|warning)|suspicious (sign|log|activity)|unauthori[sz]ed|new sign-?in|unusual (sign|log|activity)|breach|account (was |has been )?(locked|suspended|compromised|disabled)|password (was |has been )?changed))re");
  return re;
}

// The pattern has no word boundaries, so "breaches" matches through "breach".
bool is_security_notice(std::string_view text) { return security_rule().search(text); }

}  // namespace ovel::obligations
