/*
 * Builds a backend from three fakes and returns it with plain pointers to them, leaving its last
 * two members null.
 */
#include "platform/fake/fake_platform.h"

#include <memory>

namespace qn {

FakeBackend create_fake_backend() {
    auto synthesizer = std::make_unique<FakeInputSynthesizer>();
    auto listener = std::make_unique<FakeKeyListener>();
    auto waiter = std::make_unique<FakeWaiter>();
    FakeBackend fake;
    // Taken before the moves below leave these unique_ptrs null.
    fake.synthesizer = synthesizer.get();
    fake.listener = listener.get();
    fake.waiter = waiter.get();
    fake.backend = {std::move(synthesizer), std::move(listener), std::move(waiter), nullptr, nullptr};
    return fake;
}

}  // namespace qn
