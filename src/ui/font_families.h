#pragma once

#include <span>

namespace qn {

// A free family that stands in for one of the design's families where the system lacks it.
struct FontStandIn {
    const char* family;
    const char* substitute;
};

// Chosen per system by the build: Linux has none of the design's families and maps each to a free one; Windows
// has them all, and maps only where one is missing (under Wine). A family may be listed more than once: its stand-ins
// are tried in the order listed.
std::span<const FontStandIn> font_stand_ins();

// The system's colour emoji family.
const char* emoji_family();

}  // namespace qn
