#pragma once

#include "platform/fake/fake_input_synthesizer.h"
#include "platform/fake/fake_key_listener.h"
#include "platform/fake/fake_waiter.h"
#include "platform/platform_backend.h"

namespace qn {

// A backend of fakes for code that takes ownership of a PlatformBackend; the pointers stay valid for as long as
// `backend` (or whoever it was moved into) keeps the fakes alive.
struct FakeBackend {
    PlatformBackend backend;
    FakeInputSynthesizer* synthesizer = nullptr;
    FakeKeyListener* listener = nullptr;
    FakeWaiter* waiter = nullptr;
};

FakeBackend create_fake_backend();

}  // namespace qn
