// The start-up's font thread answers, before the toolkit exists, whether the system has each family the window
// asks for; the window takes those answers in place of the toolkit's. They must be the toolkit's own.
#include "app/font_preload.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QGuiApplication>
#include <string>
#include <vector>

#include "ui/theme.h"

namespace qn {
namespace {

TEST(FontPreload, AnswersAsTheToolkitDoesForEveryFamilyTheWindowAsks) {
    // Read by fontconfig's first use, on the preload's thread.
    qputenv("FONTCONFIG_FILE", QN_ALIAS_FONTS_CONF);
    std::vector<std::string> families = families_the_window_asks();
    // Beside them: stand-ins the set-up installs, a name of no font, an installed family spelt in other case, and
    // a name that only the test's font configuration turns into an installed family.
    for (const char* other : {"Inconsolata", "Open Sans", "Qn No Such Family", "INTER", "Qn Alias Family"}) {
        families.emplace_back(other);
    }
    FontPreload preload(families);
    preload.wait();
    ASSERT_EQ(preload.families().size(), families.size());

    int argc = 1;
    char name[] = "font_preload_test";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    int present = 0;
    for (const auto& [family, has] : preload.families()) {
        EXPECT_EQ(has, QFontDatabase::hasFamily(QString::fromStdString(family))) << family;
        present += has ? 1 : 0;
    }
    // Both answers occur, so neither could be the only one given.
    EXPECT_GT(present, 0);
    EXPECT_LT(present, static_cast<int>(families.size()));
}

}  // namespace
}  // namespace qn
