#pragma once

#include <stdexcept>

namespace qn {

// A backend that cannot work on this machine (no display, a missing extension); the text is for the user.
class PlatformError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One synthesized action that did not go through; the engine skips it and carries on.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A tap whose press went out and whose release did not: the key is still down.
class KeyLeftDown : public InputError {
public:
    using InputError::InputError;
};

}  // namespace qn
