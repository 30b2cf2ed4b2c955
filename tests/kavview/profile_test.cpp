#include "profile.h"

#include "test_support.h"

#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

struct StringCase {
    const char* pszName;
    std::string strFile;
    std::string strSection;
    std::string strKey;
    std::string strExpected; // "<default>" when the default must come back
};

void PrintTo(const StringCase& c, std::ostream* os) {
    *os << c.pszName;
}

class ProfileString : public testing::TestWithParam<StringCase> {};

TEST_P(ProfileString, FindsTheEntry) {
    const StringCase& c = GetParam();
    kavtest::TempDir dir;
    const std::string path = dir.File("profile.ini");
    kavtest::WriteFile(path, Bytes(c.strFile));
    char szValue[1024];
    std::memset(szValue, 'x', sizeof szValue);
    const uint32_t nLength = GetPrivateProfileStringA(
        c.strSection.c_str(), c.strKey.c_str(), "<default>", szValue, sizeof szValue, path.c_str());
    EXPECT_EQ(std::string(szValue), c.strExpected);
    EXPECT_EQ(nLength, c.strExpected.size());
}

const std::string kLongLine(3 * 65536, 'z');

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileString,
    testing::Values(
        StringCase{"Plain", "[a]\nk=v\n", "a", "k", "v"},
        StringCase{"NamesIgnoreCase", "[SysBase]\nDefaultLANGUAGE=2\n", "sysbase",
                   "defaultLanguage", "2"},
        StringCase{"BlanksTrimmed", "  [ a b ]  \n \t k  =  v  w \t\n", "a b", "k", "v  w"},
        StringCase{"CrLfLineEnds", "[a]\r\nk=v\r\nj=w\r\n", "a", "k", "v"},
        StringCase{"CrLineEnds", "[a]\rk=v\rj=w", "a", "j", "w"},
        StringCase{"NoFinalLineEnd", "[a]\nk=last", "a", "k", "last"},
        StringCase{"FirstKeyWins", "[a]\nk=1\nK=2\n", "a", "k", "1"},
        StringCase{"FirstSectionWithTheKeyWins", "[a]\nx=0\n[b]\nk=b\n[a]\nk=2\nk=3\n", "a", "k",
                   "2"},
        StringCase{"KeyOfAnotherSection", "[b]\nk=v\n[a]\nj=w\n", "a", "k", "<default>"},
        StringCase{"KeyBeforeAnySection", "k=v\n[a]\n", "a", "k", "<default>"},
        StringCase{"PrefixOfAKey", "[a]\nkey=v\n", "a", "ke", "<default>"},
        StringCase{"EmptyValueIsFound", "[a]\nk=\n", "a", "k", ""},
        StringCase{"EqualsInValue", "[a]\nk=b=c\n", "a", "k", "b=c"},
        StringCase{"LineWithoutEquals", "[a]\nk\nk=v\n", "a", "k", "v"},
        StringCase{"HeaderWithoutBracket", "[a\nk=v\n", "a", "k", "v"},
        StringCase{"TextAfterHeader", "[a] ; note\nk=v\n", "a", "k", "v"},
        StringCase{"BytesKept", "[a]\nk=\xBC\xF2\xCC\xE5(chnsm)\n", "a", "k",
                   "\xBC\xF2\xCC\xE5(chnsm)"},
        StringCase{"HighBytesNotCaseFolded", "[a]\n\xC4=v\n", "a", "\xE4", "<default>"},
        StringCase{"Utf8ByteOrderMark", "\xEF\xBB\xBF[a]\nk=v\n", "a", "k", "v"},
        StringCase{"EntryAfterLongLine", "[a]\n" + kLongLine + "\nk=v\n", "a", "k", "v"},
        StringCase{"LongKeyWithTrailingBlanks", "[a]\nk" + std::string(400, ' ') + "=v\n", "a", "k",
                   "v"},
        StringCase{"LongKeyIsNotAPrefixMatch", "[a]\n" + std::string(300, 'k') + "=v\n", "a",
                   std::string(255, 'k'), "<default>"},
        StringCase{"ValueCutTo1023Bytes", "[a]\nk=" + std::string(2000, 'v') + "\n", "a", "k",
                   std::string(1023, 'v')},
        StringCase{"TrailingBlanksBeyondTheBuffer",
                   "[a]\nk=" + std::string(1020, 'v') + std::string(50, ' ') + "\n", "a", "k",
                   std::string(1020, 'v')},
        StringCase{"BlanksInsideKeptBeyondTheBuffer",
                   "[a]\nk=" + std::string(1020, 'v') + std::string(50, ' ') + "w\n", "a", "k",
                   std::string(1020, 'v') + "   "},
        StringCase{"DoubleQuotesGo", "[a]\nk= \" v w \" \n", "a", "k", " v w "},
        StringCase{"SingleQuotesGo", "[a]\nk='v'\n", "a", "k", "v"},
        StringCase{"EmptyQuotes", "[a]\nk=\"\"\n", "a", "k", ""},
        StringCase{"QuotesInsideStay", "[a]\nk=\"a\"b\"\n", "a", "k", "a\"b"},
        StringCase{"UnmatchedQuotesStay", "[a]\nk=\"v'\n", "a", "k", "\"v'"},
        StringCase{"LoneQuoteStays", "[a]\nk=\"\n", "a", "k", "\""},
        StringCase{"OpeningQuoteOnlyStays", "[a]\nk='v\n", "a", "k", "'v"},
        StringCase{"QuoteInTheMiddleStays", "[a]\nk=v\"w\"\n", "a", "k", "v\"w\""},
        StringCase{"QuotedValueCutLosesTheOpeningQuote",
                   "[a]\nk=\"" + std::string(2000, 'v') + "\"\n", "a", "k", std::string(1023, 'v')},
        StringCase{"QuotedToTheBufferEnd", "[a]\nk=\"" + std::string(1023, 'v') + "\"\n", "a", "k",
                   std::string(1023, 'v')},
        StringCase{"UnmatchedQuoteCutKeepsTheQuote", "[a]\nk='" + std::string(2000, 'v') + "\n",
                   "a", "k", "'" + std::string(1022, 'v')}),
    [](const testing::TestParamInfo<StringCase>& info) { return info.param.pszName; });

TEST(ProfileString, MissingFileGivesTheDefaultCut) {
    kavtest::TempDir dir;
    char szValue[4];
    EXPECT_EQ(GetPrivateProfileStringA("a", "k", "default", szValue, sizeof szValue,
                                       dir.File("none").c_str()),
              3u);
    EXPECT_STREQ(szValue, "def");
    EXPECT_EQ(GetPrivateProfileStringA("a", "k", nullptr, szValue, sizeof szValue,
                                       dir.File("none").c_str()),
              0u);
    EXPECT_STREQ(szValue, "");
}

TEST(ProfileString, SmallBufferCutsTheValue) {
    kavtest::TempDir dir;
    const std::string path = dir.File("profile.ini");
    kavtest::WriteFile(path, Bytes("[a]\nk=value\n"));
    char szValue[4];
    EXPECT_EQ(GetPrivateProfileStringA("a", "k", "", szValue, sizeof szValue, path.c_str()), 3u);
    EXPECT_STREQ(szValue, "val");
    EXPECT_EQ(GetPrivateProfileStringA("a", "k", "", szValue, 1, path.c_str()), 0u);
    EXPECT_STREQ(szValue, "");
    // Quotes: the opening one never takes room; the closing one goes where it fits.
    const struct {
        const char* pszFile;
        uint32_t nSize;
        const char* pszExpected;
    } quoted[] = {{"[a]\nk=\"abc\"\n", 4, "abc"}, {"[a]\nk=\"abcd\"\n", 4, "abc"},
                  {"[a]\nk=\"abc\n", 4, "\"ab"},  {"[a]\nk=\"ab\n", 4, "\"ab"},
                  {"[a]\nk=\"abc\"\n", 1, ""},    {"[a]\nk=\"a\n", 1, ""}};
    for (const auto& c : quoted) {
        kavtest::WriteFile(path, Bytes(c.pszFile));
        EXPECT_EQ(GetPrivateProfileStringA("a", "k", "", szValue, c.nSize, path.c_str()),
                  std::strlen(c.pszExpected))
            << c.pszFile;
        EXPECT_STREQ(szValue, c.pszExpected) << c.pszFile;
    }
}

TEST(ProfileInt, ReadsDecimalValues) {
    kavtest::TempDir dir;
    const std::string path = dir.File("profile.ini");
    kavtest::WriteFile(path, Bytes("[a]\n"
                                   "plain=42\n"
                                   "negative = -7 \n"
                                   "signed=+3\n"
                                   "trailing=12abc\n"
                                   "letters=abc\n"
                                   "empty=\n"
                                   "big=99999999999999999999\n"
                                   "small=-99999999999999999999\n"
                                   "quoted=\"2\"\n"));
    const struct {
        const char* pszKey;
        int nExpected;
    } cases[] = {{"plain", 42},  {"negative", -7}, {"signed", 3},    {"trailing", 12},
                 {"letters", 0}, {"empty", 5},     {"big", INT_MAX}, {"small", INT_MIN},
                 {"missing", 5}, {"quoted", 2}};
    for (const auto& c : cases)
        EXPECT_EQ(GetPrivateProfileIntA("a", c.pszKey, 5, path.c_str()), c.nExpected) << c.pszKey;
    EXPECT_EQ(GetPrivateProfileIntA("a", "plain", -1, dir.File("none").c_str()), -1);
}

} // namespace
