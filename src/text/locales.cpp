/*
 * Holds the window's texts in German and English and turns them into finished strings. A caller
 * picks a template with tr() by language and key, then passes it to fill() with the values for its
 * placeholders; a text without placeholders can be used as tr() returns it. The table is constant,
 * so nothing here depends on the order of calls. A missing text is an error, while a missing value
 * merely stays visible in the result.
 */
#include "text/locales.h"

#include <stdexcept>

namespace qn {

// Both languages list the same keys, and tr() does not fall back from one to the other, so a key
// added to one must be added to both. Placeholder names must also match between the two texts,
// since the caller passes one set of values for either; their order within a sentence is free,
// because fill() goes by name. Spaces at the ends, as in " und " or "Taste: ", belong to the text
// and nothing here trims them.
const std::array<Locale, 2> LOCALES{{
    {LANG_DE,
     {{
         {"tab_mouse_clicker", "Maus Klicker"},
         {"tab_mouse_holder", "Maus Holder"},
         {"tab_key_clicker", "Key Clicker"},
         {"tab_key_holder", "Key Holder"},
         {"interval_title", "Intervall"},
         {"duration_title", "Haltedauer"},
         {"duration_lbl", "Dauer: {time}"},
         {"time_left", "\u00dcbrig: {time}"},
         {"time_left_empty", "\u00dcbrig: --"},
         {"std", "Std"},
         {"min", "Min"},
         {"sek", "Sek"},
         {"ms", "Ms"},
         {"mouse_left", "Links"},
         {"mouse_right", "Rechts"},
         {"mouse_middle", "Mitte"},
         {"key_to_press", "Taste: "},
         {"keys_held", "Tasten: "},
         {"keys_none", "KEINE"},
         {"keys_more", "+{count}"},
         {"btn_reset", "Reset"},
         {"placeholder_holder", "TASTEN DR\u00dcCKEN..."},
         {"start_key_lbl", "Start Taste"},
         {"stop_key_lbl", "Stopp Taste"},
         {"status_ready", "Status: Bereit"},
         {"status_active", "Status: NEON AKTIV"},
         {"status_stopped", "Status: Gestoppt"},
         {"status_start_failed", "Status: Start fehlgeschlagen"},
         {"status_stop_failed", "Status: Stopp fehlgeschlagen"},
         {"status_key_failed", "Status: Taste {key} geht nicht"},
         {"lbl_color", "Design Farbe"},
         {"err_dup_stop", "Fehler: '{key}' ist hier schon die STOPP-Taste!"},
         {"err_dup_start", "Fehler: '{key}' ist hier schon die START-Taste!"},
         {"err_dup_mode", "Fehler: '{key}' wird bei '{mode}' ({type}) genutzt!"},
         {"err_dup_action", "Fehler: '{key}' ist schon als Aktionstaste belegt!"},
         {"err_dup_list", "Fehler: '{key}' liegt schon im Key Holder!"},
         {"err_not_a_number", "Fehler: Im Feld '{field}' steht keine Zahl!"},
         {"err_interval_ambiguous",
          "Fehler: Die Zahl im Feld '{field}' ist unklar! Bitte so schreiben: 1,5 oder 1.000"},
         {"err_interval_negative", "Fehler: Im Feld '{field}' steht eine negative Zahl!"},
         {"err_interval_zero",
          "Fehler: Kein Intervall! Trag in '{h}', '{m}', '{s}' oder '{ms}' eine Zeit \u00fcber 0 ein."},
         {"shortcut_hint", "Wayland: Start- und Stopptasten kommen aus den Tastenk\u00fcrzeln des Desktops."},
         {"shortcut_command", "Befehl f\u00fcr die Start Taste: {command}"},
         {"shortcut_command_stop", "Befehl f\u00fcr die Stopp Taste: {command}"},
         {"status_no_input", "Status: Keine Eingabe m\u00f6glich"},
         {"notice_no_input",
          "Dieser Desktop nimmt von Programmen keine Klicks und Tasten an. Das geht in einer X11-Sitzung, unter sway "
          "und anderen wlroots-Desktops, unter GNOME und unter KDE Plasma. KDE Plasma erlaubt es nur mit einem "
          "Men\u00fceintrag, der die Eingabe freigibt: Das Paket bringt ihn mit, eine andere Kopie braucht eine "
          ".desktop-Datei in ~/.local/share/applications (siehe README)."},
         {"toast_no_input", "Keine Eingabe m\u00f6glich: siehe Hinweis unten"},
         {"status_asking", "Status: Warte auf Freigabe am Desktop \u2026"},
         {"status_refused", "Status: Abgebrochen \u2013 keine Freigabe"},
         {"toast_refused", "Ohne Freigabe am Desktop l\u00e4uft nichts. Der n\u00e4chste Start fragt erneut."},
         {"status_unanswered", "Status: Keine Antwort vom Desktop"},
         {"toast_unanswered", "Der Desktop hat nicht geantwortet. Der n\u00e4chste Start fragt erneut."},
         {"status_revoked", "Status: Gestoppt \u2013 Freigabe beendet"},
         {"toast_revoked", "Fernsteuerung am Desktop beendet. Der n\u00e4chste Start fragt erneut."},
         {"toast_key_not_taken",
          "Hinweis: Ein anderes Programm belegt die Taste {key}, sie erreicht auch andere Programme!"},
         {"toast_keys_not_taken",
          "Hinweis: Ein anderes Programm belegt die Tasten {keys}, sie erreichen auch andere Programme!"},
         {"list_and", " und "},
     }}},
    {LANG_EN,
     {{
         {"tab_mouse_clicker", "Mouse Clicker"},
         {"tab_mouse_holder", "Mouse Holder"},
         {"tab_key_clicker", "Key Clicker"},
         {"tab_key_holder", "Key Holder"},
         {"interval_title", "Interval"},
         {"duration_title", "Hold Time"},
         {"duration_lbl", "Time: {time}"},
         {"time_left", "Left: {time}"},
         {"time_left_empty", "Left: --"},
         {"std", "Hr"},
         {"min", "Min"},
         {"sek", "Sec"},
         {"ms", "Ms"},
         {"mouse_left", "Left"},
         {"mouse_right", "Right"},
         {"mouse_middle", "Middle"},
         {"key_to_press", "Key: "},
         {"keys_held", "Keys: "},
         {"keys_none", "NONE"},
         {"keys_more", "+{count}"},
         {"btn_reset", "Reset"},
         {"placeholder_holder", "PRESS KEYS..."},
         {"start_key_lbl", "Start Key"},
         {"stop_key_lbl", "Stop Key"},
         {"status_ready", "Status: Ready"},
         {"status_active", "Status: NEON ACTIVE"},
         {"status_stopped", "Status: Stopped"},
         {"status_start_failed", "Status: Start failed"},
         {"status_stop_failed", "Status: Stop failed"},
         {"status_key_failed", "Status: Key {key} does not type"},
         {"lbl_color", "Theme Color"},
         {"err_dup_stop", "Error: '{key}' is already STOP in this mode!"},
         {"err_dup_start", "Error: '{key}' is already START in this mode!"},
         {"err_dup_mode", "Error: '{key}' is assigned to '{mode}' ({type})!"},
         {"err_dup_action", "Error: '{key}' is assigned as Action key!"},
         {"err_dup_list", "Error: '{key}' is assigned in the Key Holder list!"},
         {"err_not_a_number", "Error: the '{field}' field holds no number!"},
         {"err_interval_ambiguous",
          "Error: the number in the '{field}' field is unclear! Please write it as 1.5 or 1,000"},
         {"err_interval_negative", "Error: the '{field}' field holds a negative number!"},
         {"err_interval_zero", "Error: no interval! Enter a time above 0 in '{h}', '{m}', '{s}' or '{ms}'."},
         {"shortcut_hint", "Wayland: the start and stop keys come from the desktop's shortcuts."},
         {"shortcut_command", "Command for the start key: {command}"},
         {"shortcut_command_stop", "Command for the stop key: {command}"},
         {"status_no_input", "Status: No input possible"},
         {"notice_no_input",
          "This desktop takes no clicks or keys from programs. An X11 session does, and so do sway and other wlroots "
          "desktops, GNOME and KDE Plasma. KDE Plasma allows it only with a menu entry that grants the input: the "
          "package brings one, any other copy needs a .desktop file in ~/.local/share/applications (see README)."},
         {"toast_no_input", "No input possible: see the notice below"},
         {"status_asking", "Status: Waiting for the desktop's permission \u2026"},
         {"status_refused", "Status: Cancelled \u2013 no permission"},
         {"toast_refused", "Nothing runs without the desktop's permission. The next start asks again."},
         {"status_unanswered", "Status: No answer from the desktop"},
         {"toast_unanswered", "The desktop did not answer. The next start asks again."},
         {"status_revoked", "Status: Stopped \u2013 permission ended"},
         {"toast_revoked", "Remote control was ended on the desktop. The next start asks again."},
         {"toast_key_not_taken", "Note: another program holds the key {key}, so it reaches other programs too!"},
         {"toast_keys_not_taken", "Note: another program holds the keys {keys}, so they reach other programs too!"},
         {"list_and", " and "},
     }}},
}};

// Finds the language first, then the key within it, both by exact comparison. The result points
// into LOCALES and so stays valid for the whole run; its placeholders are still unfilled.
std::string_view tr(std::string_view lang, std::string_view key) {
    for (const auto& locale : LOCALES) {
        if (locale.name != lang) continue;
        for (const auto& entry : locale.entries) {
            if (entry.key == key) return entry.text;
        }
        // Thrown as soon as the right language lacks the key, without a look at the other one, so
        // a mistyped key shows up as an error and not as a text in the wrong language.
        throw std::out_of_range("no text '" + std::string(key) + "' in " + std::string(lang));
    }
    // Reached when no locale has that name, whatever the key.
    throw std::out_of_range("no language '" + std::string(lang) + "'");
}

// German writes 1,5 and 1.000 where English writes 1.5 and 1,000, as the err_interval_ambiguous
// texts show. An unknown language counts as one with a decimal point; it does not throw.
bool uses_decimal_comma(std::string_view lang) { return lang == LANG_DE; }

// Puts each value where its name stands in braces: "Left: {time}" with time = "5" gives "Left: 5".
// A placeholder may occur more than once, and a value whose name does not occur is ignored. The
// values are only views and must live until the call returns; the result is a string of its own.
std::string fill(std::string_view text, std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
    // One pass over the template: what a value brings in is copied, never looked at again, so a key text
    // such as "{" or "{key}" shows unchanged.
    std::string out;
    // Only a first guess at the size: longer values make the string grow as usual.
    out.reserve(text.size());
    std::size_t pos = 0;
    // At the top of each round, everything before `pos` is already in `out`, and each round that
    // goes on moves `pos` forward, so the loop ends.
    while (pos < text.size()) {
        const std::size_t open = text.find('{', pos);
        // Without another opening brace, or without a closing one after it, no placeholder can
        // follow; the rest is copied as it is after the loop.
        if (open == std::string_view::npos) break;
        const std::size_t close = text.find('}', open + 1);
        if (close == std::string_view::npos) break;
        const std::size_t inner = text.find('{', open + 1);
        // When there is no further opening brace, `inner` is npos, the largest value, and the test
        // fails as it should. In "a{b{key}", `open` is 1, `inner` 3 and `close` 7: "a{b" is
        // copied, and the next round starts at 3 and finds {key}.
        if (inner < close) {  // a lone brace before a placeholder stays as written
            out.append(text.substr(pos, inner - pos));
            pos = inner;
            continue;
        }
        out.append(text.substr(pos, open - pos));
        // The name without its braces: in "Key: {key}", `open` is 5 and `close` 9, so three
        // characters from 6 on. An empty pair "{}" gives an empty name, which stays as written
        // unless a value has that name.
        const std::string_view name = text.substr(open + 1, close - open - 1);
        bool replaced = false;
        for (const auto& [placeholder, value] : values) {
            // The first value with the name wins if the list holds it twice. Names are compared
            // exactly, so spaces inside the braces count.
            if (placeholder == name) {
                out.append(value);
                replaced = true;
                break;
            }
        }
        // A placeholder without a value stays as written, so a missing value shows instead of vanishing.
        if (!replaced) out.append(text.substr(open, close - open + 1));
        // Goes on after the closing brace in the template, not in the output, which is what keeps
        // braces inside a value from being read as placeholders.
        pos = close + 1;
    }
    // Copies what follows the last placeholder, or the whole text if it had none. `pos` is at most
    // the text's length, and at exactly that length substr gives an empty view and does not throw.
    out.append(text.substr(pos));
    return out;
}

}  // namespace qn
