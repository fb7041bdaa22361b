// Children that nobody waits for (the speech tool, installers, copies of the program) must
// not stay behind as zombies once they end.
#pragma once

#include <sys/types.h>

namespace platform::base {

// Reaps `pid` once it ends, waiting for exactly that process, never for "any child"
// (waitpid(-1) or ignoring SIGCHLD would take the exit status away from every other
// waiter in the process, such as GLib's child watches of the web processes). False when
// it cannot be watched at all; the child then stays a zombie until the program ends.
bool reap_when_done(pid_t pid);

}  // namespace platform::base
