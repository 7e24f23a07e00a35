#pragma once

namespace qn {

// The X server keeps a synthesized key or button down after the client that pressed it is gone, and a compositor
// may keep a dead client's button down or repeat its key: after a crash or a kill nothing in the program can let
// go. So before anything else the program starts a guardian: a child process that sleeps on a pipe until the
// program is gone, however it ended, and then releases whatever the program's record of held input (in memory
// the two share) still holds. After a normal end the record is empty and the guardian just ends.
// Call first thing, while the process has one thread. Where no guardian can start, the program runs without one.
void start_guardian();

}  // namespace qn
