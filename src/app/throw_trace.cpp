#include "app/throw_trace.h"

#include <array>
#include <cstddef>
#include <utility>

#if defined(__GLIBC__)
#include <dlfcn.h>
#define QN_INTERPOSE_CXA_THROW 1
#elif defined(__MINGW32__)
// Linked with -Wl,--wrap=__cxa_throw (see CMakeLists.txt).
#define QN_WRAP_CXA_THROW 1
#endif

namespace qn {
namespace {

struct RecordedThrow {
    const void* object = nullptr;
    CallStack trace;
};

// A handler usually runs long before the thread throws this many other exceptions, even with nested
// try/catch inside the handler's own code paths.
constexpr std::size_t RECORDED_THROWS = 8;
constexpr std::size_t MAX_FRAMES = 128;

struct ThreadThrows {
    std::array<RecordedThrow, RECORDED_THROWS> ring;
    std::size_t next = 0;
    bool recording = false;  // an exception thrown while recording must not recurse into the recorder
};

ThreadThrows& thread_throws() {
    thread_local ThreadThrows throws;
    return throws;
}

// Not inlined: the number of frames to skip depends on it.
[[maybe_unused]] [[gnu::noinline]] void record_throw(const void* object) {
    ThreadThrows& throws = thread_throws();
    if (throws.recording) {
        return;
    }
    throws.recording = true;
    // Skip this function and the interposed __cxa_throw, so the trace ends at the throwing function.
    CallStack trace = capture_call_stack(2, MAX_FRAMES);
    RecordedThrow* slot = nullptr;
    for (RecordedThrow& entry : throws.ring) {
        if (entry.object == object) {
            slot = &entry;  // the address of a freed exception object was reused
        }
    }
    if (slot == nullptr) {
        slot = &throws.ring[throws.next];
        throws.next = (throws.next + 1) % RECORDED_THROWS;
    }
    slot->object = object;
    slot->trace = std::move(trace);
    throws.recording = false;
}

}  // namespace

CallStack recorded_throw_trace(const void* thrown_object) {
    const ThreadThrows& throws = thread_throws();
    if (thrown_object == nullptr) {
        return throws.ring[(throws.next + RECORDED_THROWS - 1) % RECORDED_THROWS].trace;
    }
    for (const RecordedThrow& entry : throws.ring) {
        if (entry.object == thrown_object) {
            return entry.trace;
        }
    }
    return {};
}

}  // namespace qn

#if QN_INTERPOSE_CXA_THROW
// Every throw in the process goes through __cxa_throw, including those inside libstdc++ and Qt, so this
// definition in the executable interposes the C++ runtime's one. A linker --wrap would only catch the calls
// made from our own objects.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the C++ runtime's own name, which this definition replaces.
extern "C" [[noreturn]] void __cxa_throw(void* object, void* type, void (*destructor)(void*)) {
    using CxaThrow = void (*)(void*, void*, void (*)(void*));
    static const auto real_throw = reinterpret_cast<CxaThrow>(dlsym(RTLD_NEXT, "__cxa_throw"));
    qn::record_throw(object);
    real_throw(object, type, destructor);
    __builtin_unreachable();
}
#endif

#if QN_WRAP_CXA_THROW
// The exe links libstdc++ and Qt statically, so the linker's --wrap reaches their throws as well as ours.
extern "C" [[noreturn]] void __real___cxa_throw(void* object, void* type, void (*destructor)(void*));
extern "C" [[noreturn]] void __wrap___cxa_throw(void* object, void* type, void (*destructor)(void*)) {
    qn::record_throw(object);
    __real___cxa_throw(object, type, destructor);
}
#endif
