#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <array>
#include <string>
#include <utility>
#include <vector>

namespace qn {

// Every colour and font of the window lives here; the stylesheets are built from these in neon_style.cpp.

inline constexpr char BG_COLOR[] = "#000000";
inline constexpr char CARD_COLOR[] = "#0A0A0C";
inline constexpr char ENTRY_COLOR[] = "#141417";
inline constexpr char ENTRY_HOVER[] = "#1E1E24";
inline constexpr char TEXT_MAIN[] = "#FFFFFF";
inline constexpr char TEXT_SUB[] = "#888888";

inline constexpr char SIDEBAR_COLOR[] = "#050505";
inline constexpr char NAV_HOVER[] = "#15151A";
inline constexpr char HIGHLIGHT_COLOR[] =
    "#FFFFFF";                                    // START hover and running fill, slider handle hover, chosen swatch
inline constexpr char ALERT_COLOR[] = "#FF0044";  // STOPP, countdown, stopped status, toast
inline constexpr char ALERT_HOVER[] = "#880022";
inline constexpr char TOAST_FILL[] = "#151515";
inline constexpr char SWATCH_POINTED[] = "#555555";
// Not a design colour: the groove of the slider right of the handle, which the design leaves to the toolkit.
inline constexpr char SLIDER_GROOVE[] = "#2A2A30";

inline constexpr std::array<const char*, 6> NEON_COLORS{"#002385", "#00E1FF", "#4C00FF",
                                                        "#7A00FF", "#FF0033", "#00F70C"};

// Readable text: at least this contrast (WCAG 2 ratio) between a text and what it is drawn on.
inline constexpr double MIN_TEXT_CONTRAST = 4.5;
// The dark fills that text in the accent colour is drawn on: the window, the sidebar, a card, an entry and an
// entry or navigation button under the pointer.
inline constexpr std::array<const char*, 6> ACCENT_TEXT_GROUNDS{BG_COLOR,    SIDEBAR_COLOR, CARD_COLOR,
                                                                ENTRY_COLOR, ENTRY_HOVER,   NAV_HOVER};

// The WCAG 2 contrast ratio of two colours, from 1 (same luminance) to 21 (black and white).
double contrast_ratio(const QColor& a, const QColor& b);

// The colours of text that goes with an accent.
struct AccentText {
    QString on_dark;  // text in the accent on the dark fills: the accent, lightened just enough to read on all
    QString on_fill;  // text on a fill of the accent: black or white, whichever reads better
};
// The one place that decides them; borders, fills, the slider and the swatches keep the accent itself.
AccentText accent_text(const QString& accent);
// Black or white, whichever reads better on `fill`.
QString text_on_fill(const QString& fill);

// The design's families. On a machine without them the window draws each with the free family that
// font_substitute() names (family_to_draw()).
inline constexpr char FONT_LOGO[] = "Impact";
inline constexpr char FONT_HEADING[] = "Segoe UI Black";
inline constexpr char FONT_BODY[] = "Segoe UI";
inline constexpr char FONT_CODE[] = "Consolas";

// The free family installed by the set-up that stands in for one of the four design families, or an empty
// string for any other family.
QString font_substitute(const QString& family);
// Whether the system has `family` (QFontDatabase::hasFamily), asked once per family. UI thread only.
bool has_font_family(const QString& family);
// The families has_font_family() is asked for while the window is built: the design's four and the colour emoji
// family.
std::vector<std::string> families_the_window_asks();
// Answers for has_font_family() found before the toolkit could be asked (start-up looks them up on a thread of its
// own while the toolkit connects). UI thread only, before the first font is made.
void know_font_families(const std::vector<std::pair<std::string, bool>>& answers);
// The family the window's fonts ask for: the design's where the system has it, else its stand-in. A font that
// asks for a missing family makes the toolkit sort every installed font as a fallback before it takes the
// substitute, and the window has a dozen fonts.
QString family_to_draw(const QString& design_family);

// A font of `family` at `pixel_size` (sizes are pixels, so the fixed-size window lays out the same at any DPI).
// An empty family means the toolkit's default family, with the colour emoji font tried before any other.
QFont make_font(const QString& family, int pixel_size, bool bold = false);

// Logo letters run from the second to the fourth accent colour.
inline constexpr std::array<int, 3> LOGO_START_RGB{0, 225, 255};
inline constexpr std::array<int, 3> LOGO_END_RGB{122, 0, 255};
// "#rrggbb" in lower case for letter `index` of a text of `count` letters; each channel is interpolated in
// floating point and truncated.
QString logo_color(int index, int count);

// Fusion style, a dark palette and the font stand-ins. The program calls this before it builds the window.
void apply_dark_appearance();

}  // namespace qn
