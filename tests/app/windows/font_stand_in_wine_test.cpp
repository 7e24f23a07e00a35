// The design's font families as the program draws them under Wine, whose prefix has none of them: each with one of
// its stand-ins, never with whichever family the toolkit finds first (often a math font, whose tall lines push a
// line edit's text out of sight).
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QStringList>
#include <memory>

#include "ui/font_families.h"
#include "ui/theme.h"

namespace qn {
namespace {

// The toolkit for all tests, gone again before the process ends: Qt's font data is not to outlive main().
class Toolkit : public ::testing::Environment {
public:
    void SetUp() override { app_ = std::make_unique<QApplication>(argc_, argv_); }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[16] = "win_font_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};
[[maybe_unused]] const auto* const TOOLKIT = ::testing::AddGlobalTestEnvironment(new Toolkit);

TEST(FontStandInsUnderWine, EachMissingDesignFamilyIsDrawnWithOneOfItsStandIns) {
    int missing = 0;
    for (const char* family : {FONT_LOGO, FONT_HEADING, FONT_BODY, FONT_CODE}) {
        SCOPED_TRACE(family);
        if (QFontDatabase::hasFamily(QString::fromLatin1(family))) continue;  // Windows itself
        ++missing;
        QStringList stand_ins;
        for (const FontStandIn& s : font_stand_ins()) {
            if (QLatin1String(s.family) == QLatin1String(family)) stand_ins << QString::fromLatin1(s.substitute);
        }
        const QString drawn = QFontInfo(make_font(QString::fromLatin1(family), 16)).family();
        EXPECT_TRUE(stand_ins.contains(drawn)) << "drawn with " << drawn.toStdString() << ", not one of "
                                               << stand_ins.join(QStringLiteral(", ")).toStdString();
    }
    // Under Wine none of the four is there; on Windows all are, and the check above has nothing to do.
    EXPECT_TRUE(missing == 0 || missing == 4) << missing;
}

// A text font's line is well under twice its size; the math fonts' are several times it.
TEST(FontStandInsUnderWine, EveryDesignFamilysLineFitsTheSizeAskedFor) {
    for (const char* family : {FONT_LOGO, FONT_HEADING, FONT_BODY, FONT_CODE}) {
        const QFont font = make_font(QString::fromLatin1(family), 16);
        EXPECT_LT(QFontMetrics(font).height(), 32)
            << family << " drawn with " << QFontInfo(font).family().toStdString();
    }
}

}  // namespace
}  // namespace qn
