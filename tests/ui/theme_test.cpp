/*
 * Pins down the colours, fonts and style sheets that the window is drawn with. The colour tests
 * compute contrast ratios for text on its grounds and compare them with one shared minimum. The
 * font tests follow a design family to the family that is really drawn, so they depend on the
 * fonts installed on the machine. The style tests set a look on real widgets, then read it back
 * from the stored look, from the generated sheet and from the drawn pixels.
 */
#include "ui/theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFrame>
#include <QGlyphRun>
#include <QLabel>
#include <QPushButton>
#include <QRawFont>
#include <QTextLayout>
#include <algorithm>
#include <string>
#include <vector>

#include "ui/font_families.h"
#include "ui/neon_style.h"

namespace qn {
namespace {

struct LogoRow {
    const char* rule;
    int index;
    int count;
    const char* color;
};

class LogoColorTest : public ::testing::TestWithParam<LogoRow> {};

// Each channel moves from the start colour to the end colour by index / (count - 1), and the
// fraction is cut off. For the second of nine letters the step is 1/8: red 122 / 8 = 15.25 gives
// 0f, and green 225 - 28.125 = 196.875 gives c4, where rounding would give c5. A single letter
// would divide by zero, so it has a row of its own.
TEST_P(LogoColorTest, InterpolatesAndTruncates) {
    const LogoRow& row = GetParam();
    EXPECT_EQ(logo_color(row.index, row.count).toStdString(), row.color);
}

INSTANTIATE_TEST_SUITE_P(Logo, LogoColorTest,
                         ::testing::Values(LogoRow{"one_letter_takes_the_start_colour", 0, 1, "#00e1ff"},
                                           LogoRow{"two_letters_first_is_start", 0, 2, "#00e1ff"},
                                           LogoRow{"two_letters_second_is_end", 1, 2, "#7a00ff"},
                                           LogoRow{"nine_letters_second_truncates_196_875", 1, 9, "#0fc4ff"},
                                           LogoRow{"nine_letters_fifth_truncates_112_5", 4, 9, "#3d70ff"},
                                           LogoRow{"nine_letters_seventh", 6, 9, "#5b38ff"},
                                           LogoRow{"nine_letters_last_is_exactly_end", 8, 9, "#7a00ff"}),
                         [](const auto& info) { return std::string(info.param.rule); });

TEST(Contrast, RatioFollowsTheWcagFormula) {
    // White has luminance 1 and black 0, and the formula adds 0.05 to each: 1.05 / 0.05 = 21, the
    // largest ratio there is.
    EXPECT_DOUBLE_EQ(contrast_ratio(QColor("#000000"), QColor("#FFFFFF")), 21.0);
    EXPECT_DOUBLE_EQ(contrast_ratio(QColor("#FFFFFF"), QColor("#000000")), 21.0) << "either order";
    EXPECT_DOUBLE_EQ(contrast_ratio(QColor("#123456"), QColor("#123456")), 1.0);
    // What the first window showed: navy digits in their fields, black START letters on navy.
    EXPECT_LT(contrast_ratio(QColor("#002385"), QColor(ENTRY_COLOR)), 1.4);
    // Black on this navy comes to about 1.58, so the bound sits just above the real value.
    EXPECT_LT(contrast_ratio(QColor("#000000"), QColor("#002385")), 1.6);
    EXPECT_NEAR(contrast_ratio(QColor("#767676"), QColor("#FFFFFF")), 4.54, 0.01) << "the usual grey on white";
}

// Every accent on every dark fill the theme draws accent text on, and the letters on every accent fill.
class AccentTextTest : public ::testing::TestWithParam<const char*> {};

// Checks both halves of the result: on_dark, the accent lightened until it reads on the dark
// grounds, and on_fill, the letters drawn on the accent itself.
TEST_P(AccentTextTest, ReadsOnEveryGroundAndKeepsAsMuchOfTheAccentAsItCan) {
    const QColor accent(GetParam());
    const AccentText text = accent_text(QString::fromLatin1(GetParam()));
    const QColor on_dark(text.on_dark);
    for (const char* ground : ACCENT_TEXT_GROUNDS) {
        EXPECT_GE(contrast_ratio(on_dark, QColor(ground)), MIN_TEXT_CONTRAST) << "on " << ground;
    }
    // Lightened toward white: no channel darker, the hue's order of channels kept.
    EXPECT_GE(on_dark.red(), accent.red());
    EXPECT_GE(on_dark.green(), accent.green());
    EXPECT_GE(on_dark.blue(), accent.blue());
    // Just enough: one unit darker in each lightened channel would not read on all of them.
    if (on_dark != accent) {
        // Steps back only the channels that were raised: back(58, 0) gives 57, while back(255,
        // 255) stays 255. The candidate therefore never falls below the accent itself.
        const auto back = [](int lit, int base) { return lit > base ? lit - 1 : lit; };
        const QColor darker(back(on_dark.red(), accent.red()), back(on_dark.green(), accent.green()),
                            back(on_dark.blue(), accent.blue()));
        const bool all_read = std::all_of(ACCENT_TEXT_GROUNDS.begin(), ACCENT_TEXT_GROUNDS.end(), [&](const char* g) {
            return contrast_ratio(darker, QColor(g)) >= MIN_TEXT_CONTRAST;
        });
        // One ground that falls short is enough, since the text colour has to read on all of them.
        EXPECT_FALSE(all_read) << "lightened more than needed: " << text.on_dark.toStdString();
    } else {
        // Compares the strings and not the colours, so the spelling of an untouched accent has to
        // survive too.
        EXPECT_EQ(text.on_dark, QString::fromLatin1(GetParam())) << "an accent that reads stays as it is";
    }

    const QColor on_fill(text.on_fill);
    EXPECT_TRUE(on_fill == QColor(Qt::black) || on_fill == QColor(Qt::white)) << text.on_fill.toStdString();
    const QColor other = on_fill == QColor(Qt::black) ? QColor(Qt::white) : QColor(Qt::black);
    EXPECT_GE(contrast_ratio(on_fill, accent), contrast_ratio(other, accent)) << "the better of the two";
    // The ratios of black and of white on one fill multiply to 21, so the better of them is at
    // least the square root of 21, about 4.58.
    EXPECT_GE(contrast_ratio(on_fill, accent), MIN_TEXT_CONTRAST);
}

// Drops the leading # from the colour, because gtest allows only letters, digits and underscores
// in a test name.
INSTANTIATE_TEST_SUITE_P(NeonColors, AccentTextTest, ::testing::ValuesIn(NEON_COLORS),
                         [](const auto& info) { return std::string(info.param).substr(1); });

// The other pairs of the theme: fixed text colours on the fills they are drawn on, the hover colours included.
TEST(Contrast, FixedTextColoursReadOnTheirFills) {
    struct Pair {
        const char* what;
        const char* text;
        const char* ground;
    };
    const Pair pairs[] = {
        {"captions_on_the_window", TEXT_SUB, BG_COLOR},
        {"colour_label_on_the_sidebar", TEXT_SUB, SIDEBAR_COLOR},
        {"captions_on_a_card", TEXT_SUB, CARD_COLOR},
        {"heading_on_the_window", TEXT_MAIN, BG_COLOR},
        {"menu_text", TEXT_MAIN, ENTRY_COLOR},
        {"menu_text_under_the_pointer", TEXT_MAIN, ENTRY_HOVER},
        {"idle_navigation_button", TEXT_SUB, SIDEBAR_COLOR},
        {"stopp_and_the_stopped_status", ALERT_COLOR, BG_COLOR},
        {"countdown_on_its_card", ALERT_COLOR, CARD_COLOR},
        {"toast", ALERT_COLOR, TOAST_FILL},
    };
    // The name of the pair is printed on a failure, because several rows share a colour and the
    // ratio alone would not tell them apart.
    for (const Pair& p : pairs) {
        EXPECT_GE(contrast_ratio(QColor(p.text), QColor(p.ground)), MIN_TEXT_CONTRAST) << p.what;
    }
    // Where a fill changes under the pointer, the letters follow it.
    for (const char* fill : {HIGHLIGHT_COLOR, ALERT_HOVER}) {
        EXPECT_GE(contrast_ratio(QColor(text_on_fill(QString::fromLatin1(fill))), QColor(fill)), MIN_TEXT_CONTRAST)
            << fill;
    }
    // Pins the choice itself: a contrast above the minimum does not say which of the two letter
    // colours was taken.
    EXPECT_EQ(text_on_fill(QString::fromLatin1(HIGHLIGHT_COLOR)), QStringLiteral("#000000"));
    EXPECT_EQ(text_on_fill(QString::fromLatin1(ALERT_HOVER)), QStringLiteral("#FFFFFF"));
}

TEST(FontStandIns, EachDesignFamilyHasAnInstalledStandIn) {
    for (const char* family : {FONT_LOGO, FONT_HEADING, FONT_BODY, FONT_CODE}) {
        const QString stand_in = font_substitute(QString::fromLatin1(family));
        ASSERT_FALSE(stand_in.isEmpty()) << family;
        // The set-up installs the stand-ins; a missing package shows here rather than as a wrong-looking window.
        EXPECT_TRUE(QFontDatabase::hasFamily(stand_in)) << stand_in.toStdString();
        const QFont font = make_font(QString::fromLatin1(family), 14);
        const bool installed = QFontDatabase::hasFamily(QString::fromLatin1(family));
        // The font names what it draws with, so the toolkit looks for no other family first.
        EXPECT_EQ(font.family(), installed ? QString::fromLatin1(family) : stand_in) << family;
        EXPECT_EQ(family_to_draw(QString::fromLatin1(family)), font.family()) << family;
        // QFont returns the family that was asked for, while QFontInfo returns the one that was
        // matched. Only the second shows that the font is really drawn with it.
        EXPECT_EQ(QFontInfo(font).family(), installed ? QString::fromLatin1(family) : stand_in) << family;
    }
    EXPECT_TRUE(font_substitute(QStringLiteral("Arial")).isEmpty());
    EXPECT_EQ(family_to_draw(QStringLiteral("Arial")), QStringLiteral("Arial")) << "no stand-in: asked for as it is";
}

TEST(FontStandIns, DefaultFamilyDrawsBothHotkeySymbolsFromOneColourFont) {
    // Without this font the run checks below could not pass, so the test stops here with the
    // reason.
    ASSERT_TRUE(QFontDatabase::hasFamily(QStringLiteral("Noto Color Emoji"))) << "the set-up installs it";
    const QFont font = make_font({}, 14);
    EXPECT_EQ(font.family(), QApplication::font().family()) << "still the toolkit's default family";
    const std::pair<const char*, const char*> symbols[] = {{"clear_wastebasket", "\U0001F5D1\uFE0F"},
                                                           {"reset_arrows", "\U0001F504"}};
    for (auto [rule, symbol] : symbols) {
        // Laying the text out makes Qt choose a font for each character, fallbacks included. That
        // choice shows only in the glyph runs and not in the QFont.
        QTextLayout layout(QString::fromUtf8(symbol), font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        // The symbol itself: the variation selector after it may come from the family, as a glyph of no width.
        const auto first = std::find_if(runs.begin(), runs.end(), [](const QGlyphRun& run) {
            return !run.positions().isEmpty() && run.positions().front().x() == 0.0;
        });
        // Has to stop the test on a miss, because the next line dereferences the iterator.
        ASSERT_NE(first, runs.end()) << rule;
        EXPECT_EQ(first->rawFont().familyName(), QStringLiteral("Noto Color Emoji")) << rule;
    }
}

TEST(FontStandIns, WindowAsksForTheDesignFamiliesAndTheEmojiFamilyOnce) {
    std::vector<std::string> asked = families_the_window_asks();
    // Sorted lists are compared because the order of asking does not matter. Unlike sets they keep
    // duplicates, so a family asked for twice fails the test.
    std::vector<std::string> expected{FONT_LOGO, FONT_HEADING, FONT_BODY, FONT_CODE, emoji_family()};
    std::sort(asked.begin(), asked.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(asked, expected);
}

TEST(FontStandIns, FamiliesLookedUpBeforeTheToolkitAreNotAskedAgain) {
    // Names of no installed font: only the answers given can make them present.
    const QString given_present = QStringLiteral("Qn Test Family Given Present");
    const QString given_absent = QStringLiteral("Qn Test Family Given Absent");
    // Makes sure the toolkit itself would say no, so that the yes below can come only from the
    // answer handed in.
    ASSERT_FALSE(QFontDatabase::hasFamily(given_present));
    know_font_families({{given_present.toStdString(), true}, {given_absent.toStdString(), false}});
    EXPECT_TRUE(has_font_family(given_present));
    EXPECT_FALSE(has_font_family(given_absent));
    EXPECT_FALSE(has_font_family(QStringLiteral("Qn Test Family Never Given"))) << "the toolkit answers the rest";
}

TEST(FontStandIns, SizesArePixelsAndWeightsFollowTheFamily) {
    const QFont body = make_font(QString::fromLatin1(FONT_BODY), 15, true);
    // Qt returns -1 here for a font sized in points, so this also proves that the size was set in
    // pixels.
    EXPECT_EQ(body.pixelSize(), 15);
    EXPECT_TRUE(body.bold());
    EXPECT_FALSE(make_font(QString::fromLatin1(FONT_BODY), 12).bold());
    // The heading family gets its heavy weight without asking for bold.
    EXPECT_EQ(make_font(QString::fromLatin1(FONT_HEADING), 26).weight(), QFont::Black);
}

TEST(NeonStyle, LookIsKeptOnTheWidgetAndBuildsItsOwnSheetOnly) {
    QFrame card;
    // Declared after its parent so that it is destroyed first and leaves the card's list of
    // children. The other way round the card would delete an object on the stack.
    QPushButton child(&card);
    set_look(&card, {.fill = CARD_COLOR, .border_width = 2, .border_color = "#002385", .radius = 10});
    set_look(&child, {.fill = ENTRY_COLOR, .hover_fill = ENTRY_HOVER});

    const Look card_look = look_of(&card);
    EXPECT_EQ(card_look.fill, QString::fromLatin1(CARD_COLOR));
    EXPECT_EQ(card_look.border_width, 2);
    EXPECT_EQ(card_look.border_color, QStringLiteral("#002385"));
    EXPECT_TRUE(card.styleSheet().contains(QStringLiteral("border: 2px solid #002385")));
    EXPECT_TRUE(card.styleSheet().contains(QStringLiteral("border-radius: 10px")));
    // The card's rule selects the card alone, not every frame-like child below it.
    EXPECT_TRUE(card.styleSheet().startsWith(QStringLiteral("QFrame[qn_style_id=")));
    // Each widget needs an id of its own, since the sheet's selector matches on it; a shared id
    // would let the card's rule reach the button.
    EXPECT_NE(card.property("qn_style_id"), child.property("qn_style_id"));
    EXPECT_TRUE(child.styleSheet().contains(QStringLiteral(":hover { background-color: #1E1E24; }")));

    // An empty fill stands for no fill and is written out as transparent.
    set_fill(&card, {});
    EXPECT_TRUE(card.styleSheet().contains(QStringLiteral("background-color: transparent")));
    set_border_width(&card, 0);
    EXPECT_TRUE(card.styleSheet().contains(QStringLiteral("border: none")));
    // A width of 0 drops the border from the sheet but not its colour from the stored look, so
    // setting a width again needs no new colour.
    EXPECT_EQ(border_color_of(&card), QStringLiteral("#002385")) << "the colour stays for a later width";
}

// Whether any pixel of the widget as drawn has exactly this colour: the core of its letters.
bool draws_colour(QWidget& widget, const QColor& colour) {
    const QImage image = widget.grab().toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Demands an exact match. Smoothed edges blend with the ground, so only pixels fully
            // inside a stroke count, and callers need letters large enough to have some.
            if (image.pixelColor(x, y) == colour) return true;
        }
    }
    return false;
}

// A label's text colour lives in its palette, which the style of a sheet round it puts back at each polish.
TEST(NeonStyle, LabelTextKeepsItsColourWhenTheFrameRoundItIsRestyled) {
    QFrame card;
    card.resize(200, 80);
    set_look(&card, {.fill = CARD_COLOR, .border_width = 2, .border_color = "#002385", .radius = 10});
    QLabel label(QStringLiteral("MW"), &card);
    label.setFont(make_font(QString::fromLatin1(FONT_HEADING), 40));
    label.setGeometry(10, 10, 180, 60);
    set_look(&label, {.text_color = "#00E1FF"});
    card.show();
    EXPECT_TRUE(draws_colour(label, QColor("#00E1FF")));
    EXPECT_TRUE(label.styleSheet().isEmpty()) << "a colour alone needs no sheet";

    // The colour changes before the card is restyled, so the polish that follows has the chance to
    // put the old palette back. With the calls the other way round the test would not catch that.
    set_text_color(&label, QStringLiteral("#FF0033"));
    set_border_color(&card, QStringLiteral("#00F70C"));  // a new sheet for the card restyles the label too
    set_fill(&card, QString::fromLatin1(ENTRY_COLOR));
    EXPECT_TRUE(draws_colour(label, QColor("#FF0033")));
    // Finding the new colour is not enough: the old one must be gone from the whole label as well.
    EXPECT_FALSE(draws_colour(label, QColor("#00E1FF"))) << "the colour before";
    EXPECT_EQ(text_color_of(&label), QStringLiteral("#FF0033"));
}

}  // namespace
}  // namespace qn
