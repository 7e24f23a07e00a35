#include <array>

#include "ui/font_families.h"
#include "ui/theme.h"

namespace qn {
namespace {

// Impact, Segoe UI, Segoe UI Black and Consolas come with Windows, so these are used only where a family is missing:
// under Wine, whose prefix has none of them. Without them Qt takes the first family it knows, often a math font whose
// tall lines push a line edit's text out of sight. Each family lists its candidates in order: the look-alikes that
// the Linux build uses, then what nearly every Linux host (DejaVu) or Windows (Arial, Courier New) has.
constexpr std::array<FontStandIn, 13> FONT_STAND_INS{{
    {FONT_LOGO, "Liberation Sans Narrow"},
    {FONT_LOGO, "DejaVu Sans Condensed"},
    {FONT_LOGO, "Arial"},
    {FONT_HEADING, "Inter"},
    {FONT_HEADING, "DejaVu Sans"},
    {FONT_HEADING, "Arial"},
    {FONT_BODY, "Open Sans"},
    {FONT_BODY, "DejaVu Sans"},
    {FONT_BODY, "Arial"},
    {FONT_CODE, "Inconsolata"},
    {FONT_CODE, "DejaVu Sans Mono"},
    {FONT_CODE, "Liberation Mono"},
    {FONT_CODE, "Courier New"},
}};

}  // namespace

std::span<const FontStandIn> font_stand_ins() { return FONT_STAND_INS; }

const char* emoji_family() { return "Segoe UI Emoji"; }

}  // namespace qn
