#pragma once

namespace qn {

// The X server keeps a synthesized key or button down after the client that pressed it is gone, and a compositor
// may keep a dead client's button down or repeat its key: after a crash or a kill nothing in the program can let
// go. So before anything else the program starts a guardian: a program of its own (neon-guardian beside the
// window program on Linux), out of the program's process group, session and scope, that sleeps until the program
// is gone, however it ended, and then releases whatever the program's record of held input (in memory the two
// share) still holds. After a normal end the record is empty and the guardian just ends. A guardian that ends
// before the program is started anew. On Linux it also lets go while the program is stopped (SIGSTOP) with
// something held, which the program takes up again when it continues.
// Call first thing, while the process has one thread. Where no guardian can start, the program runs without one.
void start_guardian();

// For the fatal-signal handler (Linux): where the guardian ended before the program and none has replaced it yet
// while something is held, starts one that lets go once the program is gone. Async-signal-safe.
void start_guardian_for_fatal_end();

}  // namespace qn
