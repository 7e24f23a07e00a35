// A desktop that lets no program send input (a Wayland compositor with neither protocol): the window opens, says
// so in its own language where it fits, and every way to start says why instead of showing a run that does
// nothing.
#include <string>
#include <string_view>
#include <vector>

#include "text/locales.h"
#include "window_fixture.h"

namespace qn::test {
namespace {

const char* const NOTICE_TEXT = "This desktop offers no interface for a program's clicks and key presses.";

QRect rect_in(const QWidget* widget, const QWidget* top) { return {widget->mapTo(top, QPoint(0, 0)), widget->size()}; }

// The window on the stand-in that sends nothing, with the fake listener: the desktop's shortcuts hand it keys.
class NoInputTest : public WindowTest {
protected:
    void SetUp() override {
        FakeBackend fake = create_fake_backend();
        listener = fake.listener;
        listener->desktop_shortcuts = true;
        testing::internal::CaptureStderr();
        window = std::make_unique<QuarnelloNeon>(create_unavailable_backend(
            PlatformError(NOTICE_TEXT, "notice_no_input"), std::move(fake.backend.listener)));
        stderr_text = testing::internal::GetCapturedStderr();
        window->schedule = [this](int ms, std::function<void()> fn) { timers.push_back({ms, std::move(fn)}); };
        window->show();
        QApplication::processEvents();
    }
    static QString text(std::string_view lang, const char* key) {
        const std::string_view t = tr(lang, key);
        return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
    }
    static QString lang_name(std::string_view lang) {
        return QString::fromUtf8(lang.data(), static_cast<qsizetype>(lang.size()));
    }
    std::string stderr_text;
};

TEST_F(NoInputTest, TheNoticeAndTheStatusSpeakTheWindowsLanguage) {
    EXPECT_NE(stderr_text.find(NOTICE_TEXT), std::string::npos) << "the console keeps the English text";
    for (const std::string_view lang : {LANG_DE, LANG_EN}) {
        SCOPED_TRACE(std::string(lang));
        w().change_language(lang_name(lang));
        EXPECT_EQ(w().platform_notice_lbl->text(), QStringLiteral("\u26A0 ") + text(lang, "notice_no_input"));
        EXPECT_EQ(w().platform_notice_lbl->toolTip(), text(lang, "notice_no_input"));
        EXPECT_EQ(w().status_lbl->text(), text(lang, "status_no_input"));
        EXPECT_EQ(text_color(w().status_lbl), QString::fromLatin1(ALERT_COLOR));
        EXPECT_FALSE(is_placed(w().shortcut_hint_lbl)) << "no command to bind where nothing can run";
    }
    EXPECT_EQ(text(LANG_DE, "status_no_input"), QStringLiteral("Status: Keine Eingabe m\u00f6glich"));
    EXPECT_TRUE(text(LANG_EN, "notice_no_input").contains(QStringLiteral("KDE Plasma")));
    EXPECT_TRUE(text(LANG_DE, "notice_no_input").contains(QStringLiteral("~/.local/share/applications")));
}

// Each way to start, in each mode where it applies: nothing runs, and a toast and the status line say why.
TEST_F(NoInputTest, StartAndTheStartKeysSayWhyNothingRuns) {
    struct Way {
        const char* name;
        Mode mode;
        std::function<void()> start;
    };
    const std::vector<Way> ways = {
        {"START in Mouse Clicker", Mode::mouse_clicker, [&] { QTest::mouseClick(w().btn_start, Qt::LeftButton); }},
        {"START in Mouse Holder", Mode::mouse_holder, [&] { QTest::mouseClick(w().btn_start, Qt::LeftButton); }},
        {"F6 from the desktop's shortcut", Mode::mouse_clicker, [&] { ASSERT_TRUE(listener->emit_special("f6")); }},
        {"F3 from the desktop's shortcut", Mode::key_holder, [&] { ASSERT_TRUE(listener->emit_special("f3")); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        w().switch_tab(way.mode);
        timers.clear();
        w().toast_label->clear();
        way.start();
        ASSERT_TRUE(pump_until([&] { return !w().toast_label->text().isEmpty(); }));
        EXPECT_EQ(w().toast_label->text(), text(LANG_DE, "toast_no_input"));
        EXPECT_FALSE(state().clicking);
        EXPECT_EQ(w().status_lbl->text(), text(LANG_DE, "status_no_input"));
        EXPECT_EQ(fill(w().btn_start), w().accent_color) << "START does not turn white as for a run";
    }
}

// The toast that points to the notice rests over the START and STOPP row: it hides neither the notice it points to
// nor the language menu, with which a person may switch to read the notice in the other language.
TEST_F(NoInputTest, TheToastHidesNeitherTheNoticeNorTheLanguageMenu) {
    for (const std::string_view lang : {LANG_DE, LANG_EN}) {
        SCOPED_TRACE(std::string(lang));
        w().change_language(lang_name(lang));
        timers.clear();
        QTest::mouseClick(w().btn_start, Qt::LeftButton);
        while (!timers.empty() && timers.front().ms != 3500) fire_next_timer();
        ASSERT_FALSE(timers.empty()) << "the toast never came to rest";
        QApplication::processEvents();
        const QRect toast = rect_in(w().toast_frame, window.get());
        EXPECT_TRUE(QRect(QPoint(0, 0), w().size()).contains(toast));
        for (QWidget* other :
             std::initializer_list<QWidget*>{w().lang_menu, w().platform_notice_lbl, w().status_lbl, w().sidebar}) {
            EXPECT_FALSE(rect_in(other, window.get()).intersects(toast)) << other->objectName().toStdString();
        }
        EXPECT_LE(w().toast_label->heightForWidth(480), 44) << "the text does not fit into the toast";
        while (!timers.empty()) fire_next_timer();  // slides out of sight
        EXPECT_FALSE(w().toast_active);
    }
}

// The notice goes below the status line into room the window has spare: every other widget stays where it is
// and keeps its size, and every line of the notice shows, in both languages.
TEST_F(NoInputTest, TheNoticeFitsWithoutMovingOrCuttingAnyCard) {
    FakeBackend plain_fake = create_fake_backend();
    plain_fake.listener->desktop_shortcuts = true;
    QuarnelloNeon plain(std::move(plain_fake.backend));
    plain.show();
    for (const std::string_view lang : {LANG_DE, LANG_EN}) {
        SCOPED_TRACE(std::string(lang));
        w().change_language(lang_name(lang));
        plain.change_language(lang_name(lang));
        QApplication::processEvents();
        const std::vector<std::pair<QWidget*, QWidget*>> same = {{w().header_lbl, plain.header_lbl},
                                                                 {w().card_interval, plain.card_interval},
                                                                 {w().card_settings, plain.card_settings},
                                                                 {w().card_hotkeys, plain.card_hotkeys},
                                                                 {w().e_start, plain.e_start},
                                                                 {w().e_stop, plain.e_stop},
                                                                 {w().btn_start, plain.btn_start},
                                                                 {w().btn_stop, plain.btn_stop},
                                                                 {w().sidebar, plain.sidebar}};
        for (auto [mine, theirs] : same) {
            EXPECT_EQ(rect_in(mine, window.get()), rect_in(theirs, &plain)) << mine->objectName().toStdString();
        }
        // The status line is as wide as its longer text, centred on the same row.
        const QRect status = rect_in(w().status_lbl, window.get());
        const QRect plain_status = rect_in(plain.status_lbl, &plain);
        EXPECT_EQ(status.top(), plain_status.top());
        EXPECT_EQ(status.height(), plain_status.height());
        EXPECT_EQ(status.center().x(), plain_status.center().x());
        const QRect notice = rect_in(w().platform_notice_lbl, window.get());
        EXPECT_TRUE(rect_in(w().main_area, window.get()).contains(notice));
        EXPECT_GE(notice.height(), w().platform_notice_lbl->heightForWidth(notice.width())) << "a line is cut";
        EXPECT_GT(notice.top(), rect_in(w().status_lbl, window.get()).bottom());
    }
}

}  // namespace
}  // namespace qn::test
