// Pictures of the window in each mode, accent, language and pointer or focus state, drawn on the offscreen
// platform, to set the look of two builds side by side after a change to how the window is drawn.
//   window_snapshots DIR            writes one PNG per state into DIR
//   window_snapshots --compare A B  counts the differing pixels of each picture of A in B, writes DIFF-*.png
//                                   into B (differences red), exits 1 when any picture differs
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <cstdio>
#include <functional>
#include <memory>
#include <string_view>

#include "core/app_state.h"
#include "core/mode.h"
#include "platform/fake/fake_key_listener.h"
#include "platform/fake/fake_platform.h"
#include "platform/platform_backend.h"
#include "platform/platform_error.h"
#include "ui/quarnello_neon.h"
#include "ui/theme.h"

namespace {

using qn::Mode;
using qn::QuarnelloNeon;

// Collects the pictures of one run: every shoot function saves through the same Shooter, so names
// must be unique within a run, since a later picture with the same name replaces the earlier file.
struct Shooter {
    QDir dir;
    // Number of save calls, which main prints at the end.
    int count = 0;

    // The name comes without its extension, so "first_frame" ends up as first_frame.png in dir.
    void save(const QString& name, const QImage& image) {
        image.save(dir.filePath(name + QStringLiteral(".png")));
        ++count;
    }
};

// `desktop_shortcuts`: the keys come from the desktop's shortcuts (Wayland); `no_input`: nothing can be sent.
std::unique_ptr<QuarnelloNeon> open_window(bool desktop_shortcuts = false, bool no_input = false) {
    // The listener's flag has to be set here, while the fake backend is still whole: below, either
    // the whole backend or just its listener is moved into the window. Both ways keep the flag, so
    // the two parameters can be combined.
    qn::FakeBackend fake = qn::create_fake_backend();
    fake.listener->desktop_shortcuts = desktop_shortcuts;
    auto window = no_input ? std::make_unique<QuarnelloNeon>(qn::create_unavailable_backend(
                                 qn::PlatformError("no input", "notice_no_input"), std::move(fake.backend.listener)))
                           : std::make_unique<QuarnelloNeon>(std::move(fake.backend));
    // Callbacks handed to this hook are dropped, so nothing scheduled through it can change the
    // window between two pictures. A caller that needs the toast's slide replaces the hook again
    // with collect_toast_steps.
    window->schedule = [](int, const std::function<void()>&) {};  // the toast is placed by hand
    window->show();
    QApplication::processEvents();
    return window;
}

// A widget to hover or focus, in the mode that shows it; made once the window is open.
struct Target {
    const char* name;
    // A function rather than a pointer, so the widget is read from the window at the moment of
    // use, after the switch to its mode.
    std::function<QWidget*()> widget;
    Mode mode;
};

// Parks the pointer at one fixed spot of the window, so that the hover look of the widget it was
// last on does not get into the next picture.
void away(QuarnelloNeon& w) { QTest::mouseMove(&w, QPoint(845, 545)); }

// Pending events are handled before the grab, so that changes just made by a click, a pointer move
// or a focus change are in the picture. The grab covers the window and its child widgets; a menu's
// open list is a window of its own and has to be grabbed separately.
QImage shot(QuarnelloNeon& w) {
    QApplication::processEvents();
    return w.grab().toImage();
}

// The view's length is passed along because a string_view need not end in a null character.
QString mode_name(Mode m) {
    const std::string_view text = mode_text(m);
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// The toast's slide up, run step by step until it rests, where show_toast's timers leave it; its way down is not.
std::vector<std::function<void()>> toast_steps;
// Needs to be called before the toast is shown: until then the hook from open_window drops the
// steps and rest_toast would find nothing to run. The list is shared by all windows, so each toast
// is followed by rest_toast, which leaves it empty.
void collect_toast_steps(QuarnelloNeon& w) {
    w.schedule = [](int ms, const std::function<void()>& fn) {
        if (ms < 1000) toast_steps.push_back(fn);
    };
}
// A step that schedules its successor puts it back into toast_steps through the hook, so the loop
// follows the chain until a step schedules nothing more. No real time passes.
void rest_toast() {
    while (!toast_steps.empty()) {
        // Copied and removed before the call, because the step may push to the vector while it
        // runs, which can move its storage.
        const auto step = toast_steps.back();
        toast_steps.pop_back();
        step();
    }
    QApplication::processEvents();
}

// The texts that tell the person something, in both languages: each must fit where it shows.
void shoot_texts(Shooter& s) {
    for (const char* lang : {"Deutsch", "English"}) {
        // The short form for the file names: "Deutsch" gives "de" and "English" gives "en".
        const QString l = QString::fromLatin1(lang).left(2).toLower();
        {
            // Named keys in the fields and the held list.
            auto w = open_window();
            away(*w);
            w->change_language(QString::fromUtf8(lang));
            w->switch_tab(Mode::key_holder);
            for (const char* key : {"iso_level3_shift", "control_l", "space", "page_up"})
                w->state().append_holder_key(key);
            w->state().set_hotkey(Mode::key_holder, qn::START_KEY, "shift_r");
            w->state().set_hotkey(Mode::key_holder, qn::STOP_KEY, "kp_page_down");
            // The keys above were written straight to the state and not through the widgets, so
            // the page is opened once more after them and before the picture.
            w->switch_tab(Mode::key_holder);
            s.save(QStringLiteral("text_%1_key_names_holder").arg(l), shot(*w));
            w->state().set_target_key("backspace");
            w->switch_tab(Mode::key_clicker);
            s.save(QStringLiteral("text_%1_key_names_clicker").arg(l), shot(*w));
        }
        {
            // Each refusal of the interval, and the notice for keys another program holds.
            auto w = open_window();
            collect_toast_steps(*w);
            away(*w);
            w->change_language(QString::fromUtf8(lang));
            // Each row is typed into the seconds and milliseconds fields, and its name ends the
            // file name, as in text_de_interval_no_number. The unclear row uses the decimal sign
            // of the other language: "1.5" in German, "1,5" in English.
            const struct {
                const char* name;
                const char* seconds;
                const char* ms;
            } refusals[] = {{"interval_no_number", "0", "abc"},
                            {"interval_unclear", lang[0] == 'D' ? "1.5" : "1,5", "0"},
                            {"interval_negative", "-1", "-500"},
                            {"interval_no_time", "", ""}};
            for (const auto& r : refusals) {
                w->e_s->setText(QString::fromLatin1(r.seconds));
                w->e_ms->setText(QString::fromLatin1(r.ms));
                QTest::mouseClick(w->btn_start, Qt::LeftButton);
                rest_toast();
                // The click was on the start button, so the pointer is parked again before the
                // picture.
                away(*w);
                s.save(QStringLiteral("text_%1_%2").arg(l, QLatin1String(r.name)), shot(*w));
                // The longer timers were not collected, so nothing takes the toast away by itself.
                // Hiding it and clearing the flag lets the next case start without a toast.
                w->toast_frame->hide();
                w->toast_active = false;
            }
            // Puts a plain interval of 0 s and 100 ms back, so the two pictures below do not show
            // the fields left empty by the last refusal.
            w->e_s->setText(QStringLiteral("0"));
            w->e_ms->setText(QStringLiteral("100"));
            w->show_keys_not_taken({"f6"});
            rest_toast();
            s.save(QStringLiteral("text_%1_key_not_taken").arg(l), shot(*w));
            w->toast_frame->hide();
            w->toast_active = false;
            // Two keys after the single one above, so that the text is pictured for one key and
            // for several.
            w->show_keys_not_taken({"f3", "iso_level3_shift"});
            rest_toast();
            s.save(QStringLiteral("text_%1_keys_not_taken").arg(l), shot(*w));
        }
        {
            // Wayland: the commands for the start and stop keys.
            auto w = open_window(true);
            away(*w);
            w->change_language(QString::fromUtf8(lang));
            s.save(QStringLiteral("text_%1_shortcut_hint").arg(l), shot(*w));
        }
        {
            // A desktop that takes no input: the notice, and the toast after START.
            auto w = open_window(true, true);
            collect_toast_steps(*w);
            away(*w);
            w->change_language(QString::fromUtf8(lang));
            // Taken before the click, so this picture has the notice without the toast.
            s.save(QStringLiteral("text_%1_no_input").arg(l), shot(*w));
            QTest::mouseClick(w->btn_start, Qt::LeftButton);
            rest_toast();
            away(*w);
            s.save(QStringLiteral("text_%1_no_input_toast").arg(l), shot(*w));
        }
    }
}

// Each block opens its own window, so the language, colour, focus and menu choices of one group do
// not carry over to the next. Within a block the states build on each other, and reordering the
// steps can change the pictures.
void shoot_all(Shooter& s) {
    constexpr Mode MODES[] = {Mode::mouse_clicker, Mode::mouse_holder, Mode::key_clicker, Mode::key_holder};
    {
        auto w = open_window();
        away(*w);
        // Comes before any change of language or mode, to show the window as it opens.
        s.save(QStringLiteral("first_frame"), shot(*w));
        for (const char* lang : {"Deutsch", "English"}) {
            w->change_language(QString::fromUtf8(lang));
            for (Mode m : MODES) {
                w->switch_tab(m);
                s.save(QStringLiteral("mode_%1_%2").arg(QLatin1String(lang), mode_name(m)), shot(*w));
            }
        }
    }
    for (std::size_t i = 0; i < qn::NEON_COLORS.size(); ++i) {
        auto w = open_window();
        away(*w);
        // The colour and its button are taken by the same index, so the two lists must keep the
        // same order.
        w->set_color(w->neon_colors[i], w->color_btns[i]);
        for (Mode m : {Mode::mouse_clicker, Mode::key_holder}) {
            w->switch_tab(m);
            s.save(QStringLiteral("accent_%1_%2").arg(i).arg(mode_name(m)), shot(*w));
        }
        // Called directly instead of pressing START. The page is still the key holder's, the last
        // one of the loop above.
        w->show_active();
        s.save(QStringLiteral("accent_%1_running").arg(i), shot(*w));
    }
    {
        auto w = open_window();
        const Target hovers[] = {
            {"nav_idle", [&] { return w->btn_mh; }, Mode::mouse_clicker},
            {"nav_selected", [&] { return w->btn_mc; }, Mode::mouse_clicker},
            {"swatch", [&] { return w->color_btns[2]; }, Mode::mouse_clicker},
            {"swatch_chosen", [&] { return w->color_btns[0]; }, Mode::mouse_clicker},
            {"language_menu", [&] { return w->lang_menu; }, Mode::mouse_clicker},
            {"mouse_menu", [&] { return w->mouse_dropdown; }, Mode::mouse_clicker},
            {"interval_field", [&] { return w->e_ms; }, Mode::mouse_clicker},
            {"start_key_field", [&] { return w->e_start; }, Mode::mouse_clicker},
            {"clear_button", [&] { return w->btn_clear_start; }, Mode::mouse_clicker},
            {"reset_button", [&] { return w->btn_reset_stop; }, Mode::mouse_clicker},
            {"start", [&] { return w->btn_start; }, Mode::mouse_clicker},
            {"stop", [&] { return w->btn_stop; }, Mode::mouse_clicker},
            {"action_key_field", [&] { return w->key_target_entry; }, Mode::key_clicker},
            {"holder_reset", [&] { return w->key_holder_btn; }, Mode::key_holder},
            {"slider_groove", [&] { return w->slider; }, Mode::mouse_holder},
        };
        // The mode is switched first, so the target's page is showing, and the pointer is parked
        // before it moves on, so that it enters the target anew. It stops 6 pixels from the right
        // edge at half height: on a widget of 100 by 40 that is (94, 20).
        for (const Target& h : hovers) {
            w->switch_tab(h.mode);
            away(*w);
            QWidget* target = h.widget();
            QTest::mouseMove(target, QPoint(target->width() - 6, target->height() / 2));
            s.save(QStringLiteral("hover_%1").arg(QLatin1String(h.name)), shot(*w));
        }
        // The handle: where the style puts it.
        w->switch_tab(Mode::mouse_holder);
        away(*w);
        // QSlider's own initStyleOption is protected, so the option is filled by hand. The style
        // works out the handle's place from the range and the position, so these must match the
        // slider's real values.
        QStyleOptionSlider option;
        option.initFrom(w->slider);
        option.orientation = Qt::Horizontal;
        option.minimum = w->slider->minimum();
        option.maximum = w->slider->maximum();
        option.sliderPosition = w->slider->value();
        option.sliderValue = w->slider->value();
        const QRect handle =
            w->slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, w->slider);
        // The rectangle is in the slider's own coordinates, which is what mouseMove expects for
        // this widget.
        QTest::mouseMove(w->slider, handle.center());
        s.save(QStringLiteral("hover_slider_handle"), shot(*w));
        away(*w);
    }
    {
        auto w = open_window();
        away(*w);
        const Target focuses[] = {
            {"nav", [&] { return w->btn_mh; }, Mode::mouse_clicker},
            {"nav_selected", [&] { return w->btn_mc; }, Mode::mouse_clicker},
            {"language_menu", [&] { return w->lang_menu; }, Mode::mouse_clicker},
            {"mouse_menu", [&] { return w->mouse_dropdown; }, Mode::mouse_clicker},
            {"start", [&] { return w->btn_start; }, Mode::mouse_clicker},
            {"stop", [&] { return w->btn_stop; }, Mode::mouse_clicker},
            {"clear_button", [&] { return w->btn_clear_stop; }, Mode::mouse_clicker},
            {"swatch", [&] { return w->color_btns[3]; }, Mode::mouse_clicker},
            {"slider", [&] { return w->slider; }, Mode::mouse_holder},
            {"holder_reset", [&] { return w->key_holder_btn; }, Mode::key_holder},
        };
        for (const Target& f : focuses) {
            w->switch_tab(f.mode);
            // The focus event carries this reason, so the widget is told that it got the focus as
            // if by the Tab key.
            f.widget()->setFocus(Qt::TabFocusReason);
            s.save(QStringLiteral("focus_%1").arg(QLatin1String(f.name)), shot(*w));
            // Takes the focus off the target before the next page is opened, so that each picture
            // starts from the same state.
            w->setFocus(Qt::OtherFocusReason);
        }
        w->switch_tab(Mode::mouse_clicker);
        // A selection in an interval field, and one that is no number.
        w->e_ms->setFocus(Qt::MouseFocusReason);
        // Selected explicitly, since focus given with the mouse reason does not select a line
        // edit's text as Tab does.
        w->e_ms->selectAll();
        s.save(QStringLiteral("entry_selection"), shot(*w));
        // The focus leaves the field first, so the next picture shows the look of the wrong text
        // without the selection's focus.
        w->setFocus(Qt::OtherFocusReason);
        w->e_s->setText(QStringLiteral("x"));
        s.save(QStringLiteral("entry_not_a_number"), shot(*w));
        w->e_s->setText(QStringLiteral("0"));
        // The menu's list.
        w->lang_menu->showPopup();
        QApplication::processEvents();
        // The list is shown in a top-level window of its own, reached through its view; a grab of
        // the main window would not contain it.
        QWidget* popup = w->lang_menu->view()->window();
        s.save(QStringLiteral("language_menu_list"), popup->grab().toImage());
        w->lang_menu->hidePopup();
        w->switch_tab(Mode::mouse_holder);
        // Both mouse pages use this one menu. The entry is chosen on the holder's page and the
        // list opened on the clicker's, so the picture also depends on how switch_tab treats the
        // choice.
        w->mouse_dropdown->setCurrentIndex(1);
        w->switch_tab(Mode::mouse_clicker);
        w->mouse_dropdown->showPopup();
        QApplication::processEvents();
        s.save(QStringLiteral("mouse_menu_list"), w->mouse_dropdown->view()->window()->grab().toImage());
        w->mouse_dropdown->hidePopup();
        // The toast at rest.
        w->show_toast(QStringLiteral("Diese Taste ist schon belegt: F6"));
        // This window still has the hook that drops callbacks, so the slide does not run and the
        // toast is put at a fixed place.
        w->toast_frame->move(20, 480);
        s.save(QStringLiteral("toast"), shot(*w));
    }
    shoot_texts(s);
}

// Goes through the names in A in sorted order and looks each one up in B; the return value is the
// exit code of the program.
int compare(const QDir& a, const QDir& b) {
    int differing = 0;
    for (const QString& name : a.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name)) {
        // Results of an earlier comparison may lie in A, and they are not pictures of the window.
        if (name.startsWith(QLatin1String("DIFF-"))) continue;
        // Both sides are brought to one format without transparency, so that pixel() compares
        // plain colours.
        const QImage before = QImage(a.filePath(name)).convertToFormat(QImage::Format_RGB32);
        const QImage after = QImage(b.filePath(name)).convertToFormat(QImage::Format_RGB32);
        // A file that is missing or cannot be read loads as a null image. Sizes must agree before
        // the loops below, which use the coordinates of one image to read the other.
        if (after.isNull() || after.size() != before.size()) {
            std::printf("%-40s missing or another size\n", qPrintable(name));
            ++differing;
            continue;
        }
        // Starts as a copy of the new picture to get its size and format; the loops then overwrite
        // each pixel.
        QImage diff = after.convertToFormat(QImage::Format_RGB32);
        int pixels = 0;
        for (int y = 0; y < before.height(); ++y) {
            for (int x = 0; x < before.width(); ++x) {
                if (before.pixel(x, y) == after.pixel(x, y)) {
                    // Equal pixels become grey at a third of their brightness, so that the red
                    // ones stand out while the window stays recognisable: white, 255, turns into
                    // 85.
                    diff.setPixel(
                        x, y,
                        qRgb(qGray(after.pixel(x, y)) / 3, qGray(after.pixel(x, y)) / 3, qGray(after.pixel(x, y)) / 3));
                } else {
                    diff.setPixel(x, y, qRgb(255, 0, 0));
                    ++pixels;
                }
            }
        }
        if (pixels > 0) {
            ++differing;
            diff.save(b.filePath(QStringLiteral("DIFF-") + name));
        }
        std::printf("%-40s %d pixels differ\n", qPrintable(name), pixels);
    }
    return differing == 0 ? 0 : 1;
}

}  // namespace

// Exit codes: 0 when the pictures were drawn or the comparison found no difference, 1 when it
// found one, 2 for wrong arguments or a directory that cannot be made.
int main(int argc, char** argv) {
    // Has to happen before QApplication is constructed, which is when the platform is chosen. A
    // value already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Read from Qt rather than argv, because QApplication takes out the options it handles itself.
    // The program's name counts too, hence 4 for a comparison and 2 for drawing.
    const QStringList args = QApplication::arguments();
    if (args.size() == 4 && args[1] == QLatin1String("--compare")) return compare(QDir(args[2]), QDir(args[3]));
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: window_snapshots DIR | window_snapshots --compare DIR_A DIR_B\n");
        return 2;
    }
    // Applied before shoot_all opens the first window.
    qn::apply_dark_appearance();
    Shooter s{QDir(args[1])};
    // Makes the directory with its parents and also succeeds when it exists. Saving an image does
    // not create directories, so this comes first.
    if (!s.dir.mkpath(QStringLiteral("."))) return 2;
    shoot_all(s);
    std::printf("%d pictures in %s\n", s.count, qPrintable(s.dir.absolutePath()));
    return 0;
}
