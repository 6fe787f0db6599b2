/*
 * Installs the process-wide SIGPIPE disposition behind a once-flag.
 */
#include "rt/signals.h"

#include <csignal>
#include <mutex>

namespace ovel::rt {

void ignore_sigpipe() {
  static std::once_flag once;
  // Racing first callers return only after sigaction has run.
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGPIPE, &sa, nullptr);
  });
}

}  // namespace ovel::rt
