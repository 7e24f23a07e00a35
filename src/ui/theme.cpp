#include "ui/theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHash>
#include <QPalette>
#include <QStyleFactory>
#include <algorithm>
#include <cmath>

#include "ui/font_families.h"

namespace qn {
namespace {

// Substitutes apply only where the design family itself is missing, so a machine that has Segoe UI uses it.
void install_font_substitutes() {
    static const bool installed = [] {
        for (const auto& s : font_stand_ins()) {
            if (!has_font_family(QString::fromLatin1(s.family))) {
                QFont::insertSubstitution(QString::fromLatin1(s.family), QString::fromLatin1(s.substitute));
            }
        }
        return true;
    }();
    (void)installed;
}

QHash<QString, bool>& known_families() {
    static QHash<QString, bool> known;
    return known;
}

}  // namespace

bool has_font_family(const QString& family) {
    // Each look-up asks fontconfig to resolve the name again, which costs as much as loading a font; the
    // installed families do not change while the window is built.
    QHash<QString, bool>& known = known_families();
    const auto it = known.constFind(family);
    if (it != known.constEnd()) return *it;
    return *known.insert(family, QFontDatabase::hasFamily(family));
}

std::vector<std::string> families_the_window_asks() {
    std::vector<std::string> families;
    for (const auto& s : font_stand_ins()) {
        if (std::find(families.begin(), families.end(), s.family) == families.end()) families.emplace_back(s.family);
    }
    families.emplace_back(emoji_family());
    return families;
}

void know_font_families(const std::vector<std::pair<std::string, bool>>& answers) {
    for (const auto& [family, has] : answers) known_families().insert(QString::fromStdString(family), has);
}

QString font_substitute(const QString& family) {
    for (const auto& s : font_stand_ins()) {
        if (family == QLatin1String(s.family)) return QString::fromLatin1(s.substitute);
    }
    return {};
}

QString family_to_draw(const QString& design_family) {
    const QString stand_in = font_substitute(design_family);
    return stand_in.isEmpty() || has_font_family(design_family) ? design_family : stand_in;
}

QFont make_font(const QString& family, int pixel_size, bool bold) {
    install_font_substitutes();
    QFont font = family.isEmpty() ? QApplication::font() : QFont(family_to_draw(family));
    // The toolkit picks a symbol font without colour for some emoji that ask for colour (U+FE0F), so of the two
    // hotkey buttons one would be drawn grey and one in colour; the colour font is tried first after the family.
    const QString emoji = QString::fromLatin1(emoji_family());
    if (family.isEmpty() && has_font_family(emoji)) {
        font.setFamilies({font.family(), emoji});
    }
    font.setPixelSize(pixel_size);
    font.setBold(bold);
    // "Segoe UI Black" names its weight in the family, and Impact is heavy at its normal weight; their stand-ins
    // need the weight asked for.
    if (family == QLatin1String(FONT_HEADING)) font.setWeight(QFont::Black);
    if (family == QLatin1String(FONT_LOGO) && !has_font_family(family)) font.setWeight(QFont::Bold);
    return font;
}

namespace {

double linear_channel(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

double relative_luminance(const QColor& c) {
    return 0.2126 * linear_channel(c.redF()) + 0.7152 * linear_channel(c.greenF()) + 0.0722 * linear_channel(c.blueF());
}

QString hex(const QColor& c) { return c.name(QColor::HexRgb).toUpper(); }

bool reads_on_all_grounds(const QColor& text) {
    return std::all_of(ACCENT_TEXT_GROUNDS.begin(), ACCENT_TEXT_GROUNDS.end(),
                       [&](const char* ground) { return contrast_ratio(text, QColor(ground)) >= MIN_TEXT_CONTRAST; });
}

}  // namespace

double contrast_ratio(const QColor& a, const QColor& b) {
    const double la = relative_luminance(a);
    const double lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QString text_on_fill(const QString& fill) {
    const QColor ground(fill);
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    return contrast_ratio(black, ground) >= contrast_ratio(white, ground) ? QStringLiteral("#000000")
                                                                          : QStringLiteral("#FFFFFF");
}

AccentText accent_text(const QString& accent) {
    // Worked out anew at every restyle of an accented widget otherwise; the accents are few.
    static QHash<QString, AccentText> known;
    if (const auto it = known.constFind(accent); it != known.constEnd()) return *it;
    const QColor base(accent);
    // Mixed with white in steps of one 255th: the first mix that reads keeps as much of the hue as can be kept.
    QColor text = base;
    for (int step = 0; step <= 255 && !reads_on_all_grounds(text); ++step) {
        auto mix = [&](int channel) { return channel + ((255 - channel) * step + 127) / 255; };
        text = QColor(mix(base.red()), mix(base.green()), mix(base.blue()));
    }
    return *known.insert(accent, {text == base ? accent : hex(text), text_on_fill(accent)});
}

QString logo_color(int index, int count) {
    const double ratio = static_cast<double>(index) / std::max(1, count - 1);
    QString text = QStringLiteral("#");
    for (std::size_t c = 0; c < 3; ++c) {
        const double value = LOGO_START_RGB[c] + (LOGO_END_RGB[c] - LOGO_START_RGB[c]) * ratio;
        text += QStringLiteral("%1").arg(static_cast<int>(std::trunc(value)), 2, 16, QLatin1Char('0'));
    }
    return text;
}

void apply_dark_appearance() {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette p;
    const QColor window(SIDEBAR_COLOR);
    const QColor base(ENTRY_COLOR);
    const QColor text(TEXT_MAIN);
    const QColor muted(TEXT_SUB);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(CARD_COLOR));
    p.setColor(QPalette::ToolTipBase, QColor(TOAST_FILL));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, muted);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, base);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(ALERT_COLOR));
    p.setColor(QPalette::Highlight, QColor(NEON_COLORS[0]));
    p.setColor(QPalette::HighlightedText, text);
    p.setColor(QPalette::Link, QColor(NEON_COLORS[1]));
    p.setColor(QPalette::Disabled, QPalette::Text, muted);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, muted);
    p.setColor(QPalette::Disabled, QPalette::WindowText, muted);
    QApplication::setPalette(p);
    install_font_substitutes();
}

}  // namespace qn
