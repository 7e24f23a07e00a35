#include <array>

#include "ui/font_families.h"
#include "ui/theme.h"

namespace qn {
namespace {

// Each from a Debian package that scripts/deps.sh installs: a condensed heavy sans for Impact (fonts-liberation),
// a sans with a black weight for Segoe UI Black (fonts-inter), a humanist sans for Segoe UI (fonts-open-sans),
// Consolas' free look-alike (fonts-inconsolata).
constexpr std::array<FontStandIn, 4> FONT_STAND_INS{{
    {FONT_LOGO, "Liberation Sans Narrow"},
    {FONT_HEADING, "Inter"},
    {FONT_BODY, "Open Sans"},
    {FONT_CODE, "Inconsolata"},
}};

}  // namespace

std::span<const FontStandIn> font_stand_ins() { return FONT_STAND_INS; }

// From fonts-noto-color-emoji, which scripts/deps.sh installs.
const char* emoji_family() { return "Noto Color Emoji"; }

}  // namespace qn
