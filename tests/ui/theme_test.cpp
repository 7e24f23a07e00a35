#include "ui/theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFrame>
#include <QGlyphRun>
#include <QPushButton>
#include <QRawFont>
#include <QTextLayout>
#include <algorithm>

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

TEST(FontStandIns, EachDesignFamilyHasAnInstalledStandIn) {
    for (const char* family : {FONT_LOGO, FONT_HEADING, FONT_BODY, FONT_CODE}) {
        const QString stand_in = font_substitute(QString::fromLatin1(family));
        ASSERT_FALSE(stand_in.isEmpty()) << family;
        // The set-up installs the stand-ins; a missing package shows here rather than as a wrong-looking window.
        EXPECT_TRUE(QFontDatabase::hasFamily(stand_in)) << stand_in.toStdString();
        const QFont font = make_font(QString::fromLatin1(family), 14);
        EXPECT_EQ(font.family(), QString::fromLatin1(family));
        if (!QFontDatabase::hasFamily(QString::fromLatin1(family))) {
            EXPECT_EQ(QFontInfo(font).family(), stand_in) << family;
        }
    }
    EXPECT_TRUE(font_substitute(QStringLiteral("Arial")).isEmpty());
}

TEST(FontStandIns, DefaultFamilyDrawsBothHotkeySymbolsFromOneColourFont) {
    ASSERT_TRUE(QFontDatabase::hasFamily(QStringLiteral("Noto Color Emoji"))) << "the set-up installs it";
    const QFont font = make_font({}, 14);
    EXPECT_EQ(font.family(), QApplication::font().family()) << "still the toolkit's default family";
    const std::pair<const char*, const char*> symbols[] = {{"clear_wastebasket", "\U0001F5D1\uFE0F"},
                                                           {"reset_arrows", "\U0001F504"}};
    for (auto [rule, symbol] : symbols) {
        QTextLayout layout(QString::fromUtf8(symbol), font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        // The symbol itself: the variation selector after it may come from the family, as a glyph of no width.
        const auto first = std::find_if(runs.begin(), runs.end(), [](const QGlyphRun& run) {
            return !run.positions().isEmpty() && run.positions().front().x() == 0.0;
        });
        ASSERT_NE(first, runs.end()) << rule;
        EXPECT_EQ(first->rawFont().familyName(), QStringLiteral("Noto Color Emoji")) << rule;
    }
}

TEST(FontStandIns, SizesArePixelsAndWeightsFollowTheFamily) {
    const QFont body = make_font(QString::fromLatin1(FONT_BODY), 15, true);
    EXPECT_EQ(body.pixelSize(), 15);
    EXPECT_TRUE(body.bold());
    EXPECT_FALSE(make_font(QString::fromLatin1(FONT_BODY), 12).bold());
    EXPECT_EQ(make_font(QString::fromLatin1(FONT_HEADING), 26).weight(), QFont::Black);
}

TEST(NeonStyle, LookIsKeptOnTheWidgetAndBuildsItsOwnSheetOnly) {
    QFrame card;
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
    EXPECT_NE(card.property("qn_style_id"), child.property("qn_style_id"));
    EXPECT_TRUE(child.styleSheet().contains(QStringLiteral(":hover { background-color: #1E1E24; }")));

    set_fill(&card, {});
    EXPECT_TRUE(card.styleSheet().contains(QStringLiteral("background-color: transparent")));
    set_border_width(&card, 0);
    EXPECT_TRUE(card.styleSheet().contains(QStringLiteral("border: none")));
    EXPECT_EQ(border_color_of(&card), QStringLiteral("#002385")) << "the colour stays for a later width";
}

}  // namespace
}  // namespace qn
