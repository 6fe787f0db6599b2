// Process-wide signal settings.
#pragma once

namespace ovel::rt {

// Ignores SIGPIPE for the whole process, once (later calls cost an atomic
// load). A write to a pipe or socket whose reader has gone then fails with
// EPIPE instead of killing the program. Everything here that writes to pipes
// or sockets calls it; children started by the process runner get the
// default disposition back.
void ignore_sigpipe();

}  // namespace ovel::rt
