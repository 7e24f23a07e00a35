/*
 * Checks the key table through its look-ups by name, keysym, Qt key and virtual key, then the rule
 * that decides whether typed text counts as a character key, then the UTF-8 helpers. Tests that
 * walk key_name_table() check rules that must hold for whatever entries it contains, while the
 * parameterised rows pin particular names, codes and byte sequences. The order of the table
 * matters: where entries share a virtual key, the first one wins the look-up.
 */
#include "platform/key_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace qn {
namespace {

TEST(KeyNameTable, NamesKeysymsAndQtKeysAreUnique) {
    std::set<std::string_view> names;
    std::set<std::uint32_t> keysyms;
    std::set<int> qt_keys;
    for (const KeyName& key : key_name_table()) {
        // insert() returns false in .second when the value is already in the set, so a duplicate
        // is reported under the name of the later entry.
        EXPECT_TRUE(names.insert(key.name).second) << key.name;
        EXPECT_TRUE(keysyms.insert(key.keysym).second) << key.name;
        // 0 means that the key has no Qt key, which several entries may share, so it stays out of
        // the uniqueness check.
        if (key.qt_key != 0) {
            EXPECT_TRUE(qt_keys.insert(key.qt_key).second) << key.name;
        }
    }
}

TEST(KeyNameTable, NamesAreWrittenInLowerCase) {
    for (const KeyName& key : key_name_table()) {
        // An empty name would pass the character loop below unnoticed, as the loop would not run.
        ASSERT_FALSE(key.name.empty());
        for (char c : key.name) {
            EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') << key.name;
        }
    }
}

TEST(KeyNameTable, EveryLookUpFindsTheEntryBack) {
    // The look-ups are compared by address, so the table must be a view of the storage they point
    // into; a copy of the entries would fail here.
    const auto table = key_name_table();
    for (const KeyName& key : table) {
        EXPECT_EQ(find_key_by_name(key.name), &key) << key.name;
        EXPECT_EQ(find_key_by_keysym(key.keysym), &key) << key.name;
        if (key.qt_key != 0) {
            EXPECT_EQ(find_key_by_qt(key.qt_key), &key) << key.name;
        }
        // Virtual keys are shared (keypad and main block, both Alt keys); the look-up gives the first entry
        // with that code, which must carry the same code and come no later than this one.
        const KeyName* by_vk = find_key_by_vk(key.vk);
        ASSERT_NE(by_vk, nullptr) << key.name;
        EXPECT_EQ(by_vk->vk, key.vk) << key.name;
        // Comparing the pointers compares positions in the table. For the keypad Home entry, code
        // 0x24 leads to "home", which stands earlier; for "home" itself both pointers are equal.
        EXPECT_LE(by_vk, &key) << key.name;
    }
}

struct SharedVkRow {
    const char* name;
    int vk;
    const char* expected;
};

class SharedVirtualKey : public testing::TestWithParam<SharedVkRow> {};

// Guards the order of the entries: with the keypad Enter placed before "return", 0x0D would
// resolve to the keypad key.
TEST_P(SharedVirtualKey, ResolvesToTheMainKey) {
    const KeyName* key = find_key_by_vk(GetParam().vk);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->name, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, SharedVirtualKey,
                         testing::Values(SharedVkRow{"ReturnBeforeKeypadEnter", 0x0D, "return"},
                                         SharedVkRow{"HomeBeforeKeypadHome", 0x24, "home"},
                                         SharedVkRow{"DeleteBeforeKeypadDelete", 0x2E, "delete"},
                                         SharedVkRow{"AltGrIsRightAlt", 0xA5, "alt_r"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The three codes run in step with the number. For f24, n - 1 is 23, which gives keysym 0xffd5,
// virtual key 0x87 and Qt key 0x01000047.
TEST(KeyNameTable, FunctionKeysOneToTwentyFour) {
    for (int n = 1; n <= 24; ++n) {
        const std::string name = "f" + std::to_string(n);
        const KeyName* key = find_key_by_name(name);
        ASSERT_NE(key, nullptr) << name;
        EXPECT_EQ(key->keysym, 0xffbeu + static_cast<unsigned>(n - 1)) << name;
        EXPECT_EQ(key->vk, 0x70 + n - 1) << name;
        EXPECT_EQ(key->qt_key, 0x01000030 + n - 1) << name;
    }
    EXPECT_EQ(find_key_by_name("f25"), nullptr);
    EXPECT_EQ(find_key_by_name("f0"), nullptr);
}

TEST(KeyNameTable, WellKnownCodes) {
    struct Row {
        const char* name;
        std::uint32_t keysym;
        int vk;
    };
    // Shift and Control are expected with their left-hand virtual keys, 0xA0 and 0xA2, not the
    // codes 0x10 and 0x11 that Windows uses for either side.
    for (const Row& row : {Row{"space", 0x20, 0x20}, Row{"return", 0xff0d, 0x0D}, Row{"tab", 0xff09, 0x09},
                           Row{"escape", 0xff1b, 0x1B}, Row{"backspace", 0xff08, 0x08}, Row{"shift_l", 0xffe1, 0xA0},
                           Row{"control_l", 0xffe3, 0xA2}, Row{"left", 0xff51, 0x25}}) {
        const KeyName* key = find_key_by_name(row.name);
        ASSERT_NE(key, nullptr) << row.name;
        EXPECT_EQ(key->keysym, row.keysym) << row.name;
        EXPECT_EQ(key->vk, row.vk) << row.name;
    }
}

struct AliasRow {
    const char* alias;
    const char* name;  // nullptr: no key of that name
};

class KeyNameAlias : public testing::TestWithParam<AliasRow> {};

// A canonical name must lead to itself, and matching is case-sensitive: "enter" finds "return",
// but "Enter" finds nothing.
TEST_P(KeyNameAlias, FindsTheCanonicalEntry) {
    const KeyName* key = find_key_by_name(GetParam().alias);
    if (GetParam().name == nullptr) {
        EXPECT_EQ(key, nullptr);
    } else {
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(key->name, GetParam().name);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, KeyNameAlias,
                         testing::Values(AliasRow{"enter", "return"}, AliasRow{"prior", "page_up"},
                                         AliasRow{"next", "page_down"}, AliasRow{"page_up", "page_up"},
                                         AliasRow{"page_down", "page_down"}, AliasRow{"kp_prior", "kp_page_up"},
                                         AliasRow{"kp_next", "kp_page_down"}, AliasRow{"", nullptr},
                                         AliasRow{"F6", nullptr}, AliasRow{"a", nullptr}, AliasRow{"Enter", nullptr}),
                         [](const auto& info) {
                             std::string name = info.param.alias;
                             // GoogleTest accepts no empty test name, hence "Empty"; other rows
                             // get their index, as in "page_up_3".
                             return name.empty() ? std::string("Empty") : name + "_" + std::to_string(info.index);
                         });

TEST(KeyNameTable, UnknownCodesFindNothing) {
    EXPECT_EQ(find_key_by_qt(0), nullptr);  // 0 marks "no Qt key of its own"
    // Letters have no entry in the table: neither the keysym of "a" nor the virtual key of A is
    // found.
    EXPECT_EQ(find_key_by_keysym(0x61), nullptr);
    EXPECT_EQ(find_key_by_vk(0x41), nullptr);
}

// ---- the character-key rule ----

struct CharacterRow {
    const char* name;
    // A std::string, because the Nul row needs a length of one; built from a plain "\0" literal it
    // would be empty.
    std::string typed;
    bool is_character;
};

class CharacterKey : public testing::TestWithParam<CharacterRow> {};

TEST_P(CharacterKey, PrintableSingleCharacterThatIsNotWhiteSpace) {
    const auto& row = GetParam();
    const auto text = character_key_text(row.typed);
    ASSERT_EQ(text.has_value(), row.is_character);
    if (text) {
        EXPECT_EQ(*text, row.typed);  // the character itself, its case kept
    }
}

// The malformed rows would look acceptable to a lax decoder: "\xc1\x81" would give 0x41, the
// letter A, and "\xe0\x80\xa0" would give 0x20, a space. "\xed\xa0\x80" would give the surrogate
// 0xD800, and "\xf4\x90\x80\x80" gives 0x110000, one past the last code point.
INSTANTIATE_TEST_SUITE_P(
    Rows, CharacterKey,
    testing::Values(
        CharacterRow{"LowerLetter", "a", true}, CharacterRow{"UpperLetterKeepsCase", "Q", true},
        CharacterRow{"Digit", "7", true}, CharacterRow{"Punctuation", "{", true},
        CharacterRow{"Umlaut", "\u00e4", true}, CharacterRow{"SharpS", "\u00df", true},
        CharacterRow{"Euro", "\u20ac", true}, CharacterRow{"AstralSymbol", "\U0001F5D1", true},
        CharacterRow{"Empty", "", false}, CharacterRow{"Space", " ", false}, CharacterRow{"Tab", "\t", false},
        CharacterRow{"CarriageReturn", "\r", false}, CharacterRow{"LineFeed", "\n", false},
        CharacterRow{"NoBreakSpace", "\u00a0", false}, CharacterRow{"EmSpace", "\u2003", false},
        CharacterRow{"IdeographicSpace", "\u3000", false}, CharacterRow{"Escape", "\x1b", false},
        CharacterRow{"Backspace", "\x08", false}, CharacterRow{"Delete", "\x7f", false},
        CharacterRow{"Nul", std::string(1, '\0'), false}, CharacterRow{"C1Control", "\u0085", false},
        CharacterRow{"PrivateUse", "\ue000", false}, CharacterRow{"LoneCombiningMark", "\u0301", false},
        CharacterRow{"TwoCharacters", "ab", false}, CharacterRow{"LetterAndCombiningMark", "a\u0301", false},
        CharacterRow{"TruncatedSequence", "\xc3", false}, CharacterRow{"StrayContinuationByte", "\x80", false},
        CharacterRow{"TrailingContinuationByte", "a\x80", false}, CharacterRow{"OverlongLetter", "\xc1\x81", false},
        CharacterRow{"OverlongSpace", "\xe0\x80\xa0", false}, CharacterRow{"EncodedSurrogate", "\xed\xa0\x80", false},
        CharacterRow{"BeyondUnicode", "\xf4\x90\x80\x80", false}, CharacterRow{"InvalidLeadByte", "\xff", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Utf8, LengthCountsCodePoints) {
    EXPECT_EQ(utf8_length(""), 0u);
    EXPECT_EQ(utf8_length("f6"), 2u);
    // Four code points in 2 + 2 + 3 + 4 = 11 bytes, so a byte count would fail.
    EXPECT_EQ(utf8_length("\u00e4\u00df\u20ac\U0001F5D1"), 4u);
}

TEST(Utf8, EncodeAndDecodeAgree) {
    // The values cover encodings of one to four bytes and sit on the edges: 0x7ff is the last with
    // two bytes, 0x800 the first with three, 0xffff the last with three and 0x10000 the first with
    // four.
    for (char32_t cp : {U'A', U'\u00e4', U'\u07ff', U'\u0800', U'\u20ac', U'\uffff', U'\U00010000', U'\U0010FFFF'}) {
        const std::string encoded = utf8_from_code_point(cp);
        EXPECT_EQ(utf8_first_code_point(encoded), cp) << static_cast<std::uint32_t>(cp);
        EXPECT_EQ(utf8_length(encoded), 1u);
    }
    EXPECT_EQ(utf8_first_code_point(""), std::nullopt);
    EXPECT_EQ(utf8_first_code_point("\xc0\x80"), std::nullopt);  // overlong NUL
}

}  // namespace
}  // namespace qn
