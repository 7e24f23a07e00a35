#pragma once

#include <stdexcept>
#include <string>

namespace qn {

// A backend that cannot work on this machine (no display, a missing extension); the text is for the user.
class PlatformError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    // With the key of the string tables whose text says the same in the window's language.
    PlatformError(const std::string& text, std::string text_key)
        : std::runtime_error(text), text_key_(std::move(text_key)) {}
    const std::string& text_key() const { return text_key_; }

private:
    std::string text_key_;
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
