#pragma once

namespace qn {

// What must happen before the process is gone, however it ends: let go of every key and button the program holds
// down. Called from a crash handler or a console's control handler, on whatever thread they run on.
using ReleaseHeldInput = void (*)() noexcept;

// Windows only. A hardware exception that nothing handles (an access violation, say) first releases what is held, then
// writes the banner, the failure with its call stack and the crash log as a failure that escapes the window does,
// and ends the process with the exception's code as its status. Ctrl+C, Ctrl+Break and the closing of the
// console the program was started from release what is held and then end the program as they would without this.
void install_native_crash_handlers(ReleaseHeldInput release_held);

}  // namespace qn
