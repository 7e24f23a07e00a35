#pragma once

#include <string>

namespace qn {

// Windows keeps a key or button that SendInput pressed down after the program that pressed it is gone, and after
// TerminateProcess (Task Manager, taskkill /f) nothing of the program runs. So the program starts a second copy of
// itself as a guardian: it shares the program's record of held input (a page of shared memory) and waits on the
// program's process handle; once the program is gone, however it ended, it lets go of whatever the record still
// holds. After a normal end the record is empty and the guardian just ends.

inline constexpr char WIN_GUARDIAN_OPTION[] = "--guardian";

// The program's side, first thing: starts `exe` (this program's file) with WIN_GUARDIAN_OPTION and the two
// handles it inherits, and makes the shared record the program's (install_program_held_input). False, and the
// program runs without a guardian, when that cannot be done.
bool win_start_guardian(const std::wstring& exe);

// The guardian's side, for "--guardian MAPPING PROGRAM" (the inherited handles as numbers). Returns the exit
// status once the program is gone and its leftovers are released.
int win_run_guardian(const std::string& mapping, const std::string& program);

}  // namespace qn
