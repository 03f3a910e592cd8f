/*
 * Checks the way from the locale variables to a translated text: which catalogue is chosen, how
 * its bytes are read, and how Tr and FormatText use the result. MakeCatalogue builds catalogues in
 * memory, so that either byte order and single damaged bytes can be tried without files. One test
 * reads the built English catalogue and so needs the build tree. The active catalogue is shared by
 * the whole process, which is why the test that sets one uses a fixture that resets the language.
 */
#include "platform/UiLanguage.h"

#include "platform/MessageCatalogue.h"
#include "platform/Translation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>

namespace {

// A catalogue as msgfmt lays it out: header, the two tables of (length, offset), the strings.
std::string MakeCatalogue(const std::map<std::string, std::string>& texts,
                          bool bBigEndian = false) {
    std::string out;
    const auto word = [&out, bBigEndian](std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            // Big-endian shifts by 24, 16, 8, 0 and so writes the top byte first; little-endian
            // shifts by 0, 8, 16, 24.
            const int nShift = bBigEndian ? 24 - 8 * i : 8 * i;
            out += static_cast<char>((value >> nShift) & 0xff);
        }
    };
    const auto n = static_cast<std::uint32_t>(texts.size());
    // The seven header words of 4 bytes make 28.
    const std::uint32_t nSources = 28;
    const std::uint32_t nTranslations = nSources + 8 * n;
    // A table entry takes 8 bytes. With three texts the tables start at 28 and 52, and the strings
    // at 76.
    std::uint32_t nOffset = nTranslations + 8 * n;
    // A reader learns the byte order of the file from how this word comes out.
    word(0x950412de);
    word(0);
    word(n);
    word(nSources);
    word(nTranslations);
    word(0);
    word(0);
    std::string strings;
    std::string table;
    // The first pass writes the source table, the second the translation table. The map yields the
    // sources in byte order, as the format wants them for a binary search.
    for (int nPass = 0; nPass < 2; ++nPass) {
        for (const auto& [source, translation] : texts) {
            const std::string& text = nPass == 0 ? source : translation;
            // The length leaves out the closing NUL, but the next offset has to step over it.
            word(static_cast<std::uint32_t>(text.size()));
            word(nOffset);
            strings += text + '\0';
            nOffset += static_cast<std::uint32_t>(text.size() + 1);
        }
    }
    // The strings go last, where the offsets counted from the end of the tables expect them.
    return out + strings;
}

class UiLanguageTest : public ::testing::Test {
protected:
    // Without this a catalogue set by one test would still be active in the next, and Tr would not
    // return its source text.
    void TearDown() override { SetUiLanguage("", ""); }
};

} // namespace

TEST(UiLanguageChoiceTest, FollowsTheVariablesAsGettextDoes) {
    // Japanese is the language of the source texts and has no catalogue, so choosing it gives an
    // empty answer, just as a locale without a catalogue does.
    const std::vector<std::string> catalogues = {"en"};
    const struct {
        const char* what;
        LocaleVariables vars;
        const char* expected;
    } cases[] = {
        {"nothing set", {}, ""},
        {"LANG", {"", "", "", "en_US.UTF-8"}, "en"},
        {"language only", {"", "", "", "en"}, "en"},
        {"with a modifier", {"", "", "", "en_GB.UTF-8@euro"}, "en"},
        {"Japanese", {"", "", "", "ja_JP.UTF-8"}, ""},
        {"C", {"", "", "", "C"}, ""},
        {"POSIX", {"", "", "", "POSIX"}, ""},
        {"C.UTF-8 is no language", {"", "", "", "C.UTF-8"}, ""},
        {"a language without a catalogue", {"", "", "", "de_DE.UTF-8"}, ""},
        {"LC_MESSAGES over LANG", {"", "", "en_US.UTF-8", "ja_JP.UTF-8"}, "en"},
        {"LC_MESSAGES Japanese over LANG", {"", "", "ja_JP.UTF-8", "en_US.UTF-8"}, ""},
        {"LC_ALL over both", {"", "en_US.UTF-8", "ja_JP.UTF-8", "ja_JP.UTF-8"}, "en"},
        {"LC_ALL=C over both", {"", "C", "en_US.UTF-8", "en_US.UTF-8"}, ""},
        {"LANGUAGE over the locale", {"en", "", "", "ja_JP.UTF-8"}, "en"},
        {"LANGUAGE names Japanese first", {"ja:en", "", "", "en_US.UTF-8"}, ""},
        {"LANGUAGE skips what it has no catalogue of",
         {"de:fr:en_GB", "", "", "de_DE.UTF-8"},
         "en"},
        {"LANGUAGE of no catalogue at all", {"de", "", "", "en_US.UTF-8"}, ""},
        {"LANGUAGE is ignored under C", {"en", "C", "", ""}, ""},
        {"LANGUAGE is ignored without a locale", {"en", "", "", ""}, ""},
        {"LANGUAGE with empty entries", {":en:", "", "", "C.UTF-8"}, "en"},
    };
    // The variables stand in the order LANGUAGE, LC_ALL, LC_MESSAGES, LANG. LANGUAGE takes the
    // place of the locale's own language: de alone gives no catalogue although LANG asks for
    // English. It is ignored under C, but not under C.UTF-8.
    for (const auto& c : cases) {
        EXPECT_EQ(ChooseUiLanguage(c.vars, catalogues), c.expected) << c.what;
    }
    // A region without its own catalogue falls back to the language, fr_CA to fr; where both
    // exist, as for pt_BR, the full name wins.
    EXPECT_EQ(ChooseUiLanguage({"", "", "", "fr_CA.UTF-8"}, {"en", "fr"}), "fr");
    EXPECT_EQ(ChooseUiLanguage({"", "", "", "pt_BR.UTF-8"}, {"pt", "pt_BR"}), "pt_BR");
}

TEST(UiLanguageChoiceTest, TheBuildHasAnEnglishCatalogueFoundFromTheBuildTree) {
    const std::vector<std::string> languages = GetCatalogueLanguages();
    EXPECT_NE(std::find(languages.begin(), languages.end(), "en"), languages.end());
    const std::string path = FindDataFile("locale/en/LC_MESSAGES/quillfen.mo");
    ASSERT_FALSE(path.empty()) << "this test runs from the build tree";
    CMessageCatalogue catalogue;
    std::string error;
    EXPECT_TRUE(catalogue.Load(path, &error)) << error;
    EXPECT_TRUE(FindDataFile("locale/xx/LC_MESSAGES/quillfen.mo").empty());
}

TEST_F(UiLanguageTest, TrReadsTheActiveCatalogue) {
    const char* source = "待機";
    // Both sides are const char pointers, so this compares addresses: the very text passed in
    // comes back.
    EXPECT_EQ(Tr(source), source) << "no catalogue: the source text itself";
    auto catalogue = std::make_unique<CMessageCatalogue>();
    ASSERT_TRUE(
        catalogue->LoadBytes(MakeCatalogue({{"", "Content-Type: text/plain; charset=UTF-8\n"},
                                            {"待機", "Idle"},
                                            {"中断", "Aborted"}})));
    EXPECT_EQ(catalogue->GetCount(), 2u) << "the header is no translation";
    // Hands the catalogue over; the local pointer is null from here on.
    SetActiveCatalogue(std::move(catalogue));
    EXPECT_STREQ(Tr("待機"), "Idle");
    EXPECT_STREQ(Tr("中断"), "Aborted");
    EXPECT_STREQ(Tr("未訳"), "未訳");
    // The header is stored under the empty source, and an empty text must not fetch it.
    EXPECT_STREQ(Tr(""), "");
}

TEST(MessageCatalogueTest, ReadsEitherByteOrderAndRefusesBrokenFiles) {
    const std::map<std::string, std::string> texts = {{"b", "B"}, {"a", "A"}, {"空", ""}};
    for (bool bBig : {false, true}) {
        CMessageCatalogue catalogue;
        ASSERT_TRUE(catalogue.LoadBytes(MakeCatalogue(texts, bBig))) << bBig;
        EXPECT_STREQ(catalogue.Find("a"), "A");
        EXPECT_STREQ(catalogue.Find("b"), "B");
        EXPECT_EQ(catalogue.Find("空"), nullptr) << "an empty translation is none";
        EXPECT_EQ(catalogue.Find("c"), nullptr);
    }
    const std::string good = MakeCatalogue(texts);
    std::string noNul = good;
    // The last byte is the NUL that closes the last translation.
    noNul.back() = 'x';
    std::string pastEnd = good;
    pastEnd[28 + 7] = '\x7f'; // the first source's offset far beyond the file
    std::string hugeCount = good;
    // The count lies in bytes 8 to 11, lowest first, so this raises it from 3 to over two billion.
    hugeCount[8 + 3] = '\x7f';
    std::string revision = good;
    // The upper half of this word is the major revision, which goes from 0 to 2.
    revision[4 + 2] = '\x02';
    const struct {
        const char* what;
        std::string bytes;
    } broken[] = {
        {"empty", ""},
        {"too short", good.substr(0, 20)},
        {"not a catalogue", std::string(64, 'x')},
        {"a string without its end", noNul},
        {"an offset past the end", pastEnd},
        {"more entries than the file holds", hugeCount},
        {"an unknown revision", revision},
        {"cut short", good.substr(0, good.size() - 3)},
    };
    for (const auto& c : broken) {
        CMessageCatalogue catalogue;
        std::string error;
        EXPECT_FALSE(catalogue.LoadBytes(c.bytes, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        // A refused file must leave no entries behind, not even those read before the damage.
        EXPECT_EQ(catalogue.GetCount(), 0u) << c.what;
    }
    CMessageCatalogue missing;
    std::string error;
    EXPECT_FALSE(missing.Load("/nonexistent/quillfen.mo", &error));
    EXPECT_NE(error.find("/nonexistent/quillfen.mo"), std::string::npos) << error;
}

TEST(FormatTextTest, FillsNumberedPlacesInAnyOrder) {
    const struct {
        const char* pattern;
        std::vector<std::string> args;
        const char* expected;
    } cases[] = {
        {"%1 が実行中のため、%2を開始できません。",
         {"A", "B"},
         "A が実行中のため、Bを開始できません。"},
        {"Cannot start %2 while %1 runs.", {"A", "B"}, "Cannot start B while A runs."},
        {"%1%1", {"x"}, "xx"},
        {"100%% %1", {"done"}, "100% done"},
        {"%3 stays", {"a"}, "%3 stays"},
        {"%0 and %a stay", {"a"}, "%0 and %a stay"},
        {"ends in %", {}, "ends in %"},
        {"%1", {"%2"}, "%2"},
    };
    // Filling is a single pass: a %2 that an argument brings in is not filled again, and a number
    // without an argument stays as written.
    for (const auto& c : cases) {
        std::string text;
        // A braced list has its length fixed where it is written, so each number of arguments
        // needs its own call. The last branch reads two and would drop a third.
        switch (c.args.size()) {
        case 0:
            text = FormatText(c.pattern, {});
            break;
        case 1:
            text = FormatText(c.pattern, {c.args[0]});
            break;
        default:
            text = FormatText(c.pattern, {c.args[0], c.args[1]});
            break;
        }
        EXPECT_EQ(text, c.expected) << c.pattern;
    }
}
