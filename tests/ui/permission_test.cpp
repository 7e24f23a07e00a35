// A desktop that asks the person before the program may send input (GNOME's RemoteDesktop portal): the window
// says that it waits for the answer, why nothing runs after a cancel, and that the run ended when the person took
// the permission back, in the window's language.
#include <string>
#include <string_view>

#include "text/locales.h"
#include "window_fixture.h"

namespace qn::test {
namespace {

using Answer = InputPermission::Answer;

class PermissionWindowTest : public WindowTest {
protected:
    void prepare(FakeBackend& fake) override { fake.synthesizer->ask_first(desktop); }
    static QString text(std::string_view lang, const char* key) {
        const std::string_view t = tr(lang, key);
        return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
    }
    void expect_status(std::string_view lang, const char* key, const QString& color) {
        EXPECT_EQ(w().status_lbl->text(), text(lang, key));
        EXPECT_EQ(text_color(w().status_lbl), color);
    }
    void start_by_click() { QTest::mouseClick(w().btn_start, Qt::LeftButton); }

    FakeInputPermission desktop;
};

TEST_F(PermissionWindowTest, SaysItWaitsForTheAnswerThenRunsOnTheYes) {
    for (const std::string_view lang : {LANG_DE, LANG_EN}) {
        SCOPED_TRACE(std::string(lang));
        w().change_language(QString::fromUtf8(lang.data(), static_cast<qsizetype>(lang.size())));
        start_by_click();
        expect_status(lang, "status_asking", QString::fromLatin1(TEXT_MAIN));
        EXPECT_EQ(fill(w().btn_start), w().accent_color) << "START shows no run yet";
        EXPECT_FALSE(state().clicking);
        desktop.answer(Answer::granted);
        EXPECT_TRUE(state().clicking);
        EXPECT_EQ(w().status_lbl->text(), text(lang, "status_active"));
        EXPECT_EQ(fill(w().btn_start), QString::fromLatin1(HIGHLIGHT_COLOR));
        // The next language's round asks afresh only after the person took the permission back.
        QTest::mouseClick(w().btn_stop, Qt::LeftButton);
        desktop.revoke();
    }
}

// A cancel, and a question the desktop never answered (taken back after a while): nothing runs, the window says
// why, and the next start asks again.
TEST_F(PermissionWindowTest, AQuestionWithoutAYesSaysWhyNothingRuns) {
    struct Row {
        const char* rule;
        Answer answer;
        const char* status;
        const char* toast;
    };
    const Row rows[] = {
        {"the person cancelled", Answer::refused, "status_refused", "toast_refused"},
        {"the desktop never answered", Answer::unanswered, "status_unanswered", "toast_unanswered"},
    };
    for (const Row& row : rows) {
        for (const std::string_view lang : {LANG_DE, LANG_EN}) {
            SCOPED_TRACE(std::string(row.rule) + ", " + std::string(lang));
            w().change_language(QString::fromUtf8(lang.data(), static_cast<qsizetype>(lang.size())));
            w().toast_label->clear();
            const int asked = desktop.times_asked();
            start_by_click();
            EXPECT_EQ(desktop.times_asked(), asked + 1) << "every start after it asks again";
            desktop.answer(row.answer);
            expect_status(lang, row.status, QString::fromLatin1(ALERT_COLOR));
            EXPECT_EQ(w().toast_label->text(), text(lang, row.toast));
            EXPECT_FALSE(state().clicking);
            EXPECT_TRUE(synth->calls().empty());
        }
    }
}

TEST_F(PermissionWindowTest, APermissionTakenBackEndsTheRunAndSaysSo) {
    w().switch_tab(Mode::mouse_holder);
    start_by_click();
    desktop.answer(Answer::granted);
    ASSERT_EQ(synth->held_buttons().size(), 1u);
    desktop.revoke();
    EXPECT_FALSE(state().clicking);
    expect_status(LANG_DE, "status_revoked", QString::fromLatin1(ALERT_COLOR));
    EXPECT_EQ(w().toast_label->text(), text(LANG_DE, "toast_revoked"));
    EXPECT_EQ(fill(w().btn_start), w().accent_color);
    EXPECT_TRUE(synth->nothing_held());
    start_by_click();
    EXPECT_TRUE(desktop.question_open()) << "the next start asks again";
}

// A mode switch (and so a language or colour switch) stops first: the open question is taken back.
TEST_F(PermissionWindowTest, SwitchingTheModeWhileAskingTakesTheQuestionBack) {
    start_by_click();
    ASSERT_TRUE(desktop.question_open());
    QTest::mouseClick(w().btn_kc, Qt::LeftButton);
    EXPECT_FALSE(desktop.question_open());
    EXPECT_EQ(desktop.times_withdrawn(), 1);
    EXPECT_EQ(state().current_tab, Mode::key_clicker);
    EXPECT_NE(w().status_lbl->text(), text(LANG_DE, "status_asking"));
}

}  // namespace
}  // namespace qn::test
