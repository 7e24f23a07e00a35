#pragma once

namespace qn {

// How the program hands its guardian what it needs, as descriptors at fixed numbers (neon-guardian PROGRAM_PID):
// The program's record of held input, a memfd that both map.
inline constexpr int GUARDIAN_RECORD_FD = 3;
// The read end of a pipe whose write end only the program holds: a byte when a hold begins, the end of the file
// once the program is gone, however it ended.
inline constexpr int GUARDIAN_PROGRAM_GONE_FD = 4;
// The write end of a pipe whose read end the program watches: it closes when the guardian ends.
inline constexpr int GUARDIAN_ALIVE_FD = 5;
inline constexpr char GUARDIAN_NAME[] = "neon-guardian";
// A Key Clicker's every tap is a hold of a moment: the program wakes its guardian at most once in this many
// milliseconds, and the guardian, once woken, keeps looking at the record for GUARDIAN_WATCH_MS, so a hold that
// begins without a wake of its own is seen all the same.
inline constexpr int GUARDIAN_WAKE_EVERY_MS = 25;
inline constexpr int GUARDIAN_WATCH_MS = 100;

}  // namespace qn
