#include "ui/font_families.h"

namespace qn {

// Impact, Segoe UI, Segoe UI Black and Consolas come with Windows.
std::span<const FontStandIn> font_stand_ins() { return {}; }

const char* emoji_family() { return "Segoe UI Emoji"; }

}  // namespace qn
