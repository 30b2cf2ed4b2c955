#include "language.h"
#include "language_switch.h"

#include "test_support.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <iconv.h>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A program folder with its data/ and Lang/kavlite/ folders.
class ProgramDir {
public:
    ProgramDir() {
        fs::create_directories(m_Dir.File("data"));
        fs::create_directories(m_Dir.File("Lang/kavlite"));
    }
    std::string Exe() const { return m_Dir.File("kavview"); }
    void Config(const std::string& text) const {
        kavtest::WriteFile(m_Dir.File("data/sysopn"), Bytes(text));
    }
    void Language(const std::string& code, const std::string& text) const {
        kavtest::WriteFile(m_Dir.File("Lang/kavlite/" + code), Bytes(text));
    }
    const kavtest::TempDir& Dir() const { return m_Dir; }

private:
    kavtest::TempDir m_Dir;
};

const char* const kTemplate[kLanguageStrings] = {
    "+File",  "Pause", "Stop",     "Slow",  "Quick",        "Next frame",
    "前一帧", "Snap ", "all time", "rate",  "current time", nullptr,
    nullptr,  nullptr, nullptr,    nullptr, "关于 kavview", "Simple player",
    "版本：", nullptr, "确定",     nullptr, nullptr,        "switch"};

// Every one of the first 24 strings is there; where the dialog template has
// a caption, it is that caption, and otherwise empty (the dialog has texts of
// its own for those).
void ExpectTemplateCaptions(const CLanguage& lang) {
    ASSERT_GE(lang.StringCount(), kLanguageStrings);
    for (int i = 0; i < kLanguageStrings; ++i) {
        ASSERT_NE(lang.String(i), nullptr) << i;
        if (kTemplate[i])
            EXPECT_STREQ(lang.String(i), kTemplate[i]) << i;
        else
            EXPECT_STREQ(lang.String(i), "") << i;
    }
}

TEST(LanguagePaths, FollowTheExecutablesFolder) {
    const struct {
        const char* pszExe;
        const char* pszAppDir;
    } cases[] = {{"/opt/kav/bin/kavview", "/opt/kav/bin/"},
                 {"/kavview", "/"},
                 {"kavview", ""},
                 {"/tmp/a\\b/kavview", "/tmp/a\\b/"}};
    for (const auto& c : cases) {
        const CLanguage lang(c.pszExe);
        const std::string dir = c.pszAppDir;
        EXPECT_EQ(lang.AppDir(), dir) << c.pszExe;
        EXPECT_EQ(lang.DataDir(), dir + "data/") << c.pszExe;
        EXPECT_EQ(lang.LangDir(), dir + "Lang/kavlite/") << c.pszExe;
        EXPECT_EQ(lang.ConfigFile(), dir + "data/sysopn") << c.pszExe;
    }
}

TEST(LanguagePaths, AreInShareWhenInstalled) {
    kavtest::TempDir prefix;
    fs::create_directories(prefix.File("bin"));
    fs::create_directories(prefix.File("share/kavview/Lang/kavlite"));
    const CLanguage lang(prefix.File("bin/kavview").c_str());
    const std::string data = prefix.File("bin/../share/kavview/");
    EXPECT_EQ(lang.AppDir(), prefix.File("bin/"));
    EXPECT_EQ(lang.DataDir(), data + "data/");
    EXPECT_EQ(lang.LangDir(), data + "Lang/kavlite/");
    EXPECT_EQ(lang.ConfigFile(), data + "data/sysopn");
}

TEST(LanguagePaths, ComeFromTheRunningProgramNotTheCurrentFolder) {
    kavtest::TempDir elsewhere;
    const fs::path before = fs::current_path();
    fs::current_path(elsewhere.Path());
    const CLanguage lang;
    fs::current_path(before);
    EXPECT_EQ(lang.AppDir(), fs::canonical(kavtest::BinDir()).string() + "/");
}

TEST(LanguageTable, TemplateCaptionsBeforeLoading) {
    const CLanguage lang("/nowhere/kavview");
    EXPECT_EQ(lang.Count(), 0);
    ExpectTemplateCaptions(lang);
}

// What the configured entry names: the code, or "" when LoadLanguage fails.
struct EntryCase {
    const char* pszName;
    std::string strConfig;
    std::string strCode;
};

void PrintTo(const EntryCase& c, std::ostream* os) {
    *os << c.pszName;
}

class LanguageEntry : public testing::TestWithParam<EntryCase> {};

TEST_P(LanguageEntry, NamesTheLanguageFile) {
    const EntryCase& c = GetParam();
    ProgramDir program;
    if (!c.strConfig.empty())
        program.Config(c.strConfig);
    for (const char* code : {"chnsm", "engl", "ab)c(d", "x", "fr"})
        program.Language(code,
                         std::string("[language_string]\nlanguage_count=1\ns0=") + code + "\n");
    CLanguage lang(program.Exe().c_str());
    EXPECT_EQ(lang.LoadLanguage(), !c.strCode.empty());
    if (c.strCode.empty())
        ExpectTemplateCaptions(lang);
    else
        EXPECT_EQ(lang.String(0), c.strCode);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LanguageEntry,
    testing::Values(EntryCase{"SecondLanguage",
                              "[sysbase]\ndefaultLanguage=2\n[language_list]\nlanguage1=X(chnsm)\n"
                              "language2=English(engl)\n",
                              "engl"},
                    EntryCase{"NoDefaultMeansFirst",
                              "[language_list]\nlanguage1=Fr(fr)\nlanguage2=En(engl)\n", "fr"},
                    EntryCase{"NoEntryMeansChnsm", "[sysbase]\ndefaultLanguage=7\n", "chnsm"},
                    EntryCase{"NoConfigFileMeansChnsm", "", "chnsm"},
                    EntryCase{"FirstOpenToLastClose", "[language_list]\nlanguage1=name(ab)c(d)\n",
                              "ab)c(d"},
                    EntryCase{"OnlyTheCode", "[language_list]\nlanguage1=(x)\n", "x"},
                    EntryCase{"NoOpeningParenthesis", "[language_list]\nlanguage1=x)\n", "x"},
                    EntryCase{"EmptyParentheses", "[language_list]\nlanguage1=name()\n", ""},
                    EntryCase{"NoClosingParenthesis", "[language_list]\nlanguage1=name(engl\n", ""},
                    EntryCase{"ClosingBeforeOpening", "[language_list]\nlanguage1=)engl(\n", ""}),
    [](const testing::TestParamInfo<EntryCase>& info) { return info.param.pszName; });

TEST(LanguageTable, MissingLanguageFileGivesTemplateCaptions) {
    ProgramDir program;
    CLanguage lang(program.Exe().c_str());
    EXPECT_TRUE(lang.LoadLanguage());
    EXPECT_EQ(lang.Count(), -1);
    ExpectTemplateCaptions(lang);
}

TEST(LanguageTable, CountsAndMissingKeys) {
    ProgramDir program;
    CLanguage lang(program.Exe().c_str());
    const std::string path = program.Dir().File("Lang/kavlite/test");

    // Thirty strings, of which s5 and s28 are missing.
    std::string text = "[language_string]\nlanguage_count=30\n";
    for (int i = 0; i < 30; ++i)
        if (i != 5 && i != 28)
            text += "s" + std::to_string(i) + "=text " + std::to_string(i) + "\n";
    kavtest::WriteFile(path, Bytes(text));
    EXPECT_TRUE(lang.LoadStrings(path.c_str()));
    EXPECT_EQ(lang.Count(), 30);
    ASSERT_EQ(lang.StringCount(), 30);
    EXPECT_STREQ(lang.String(0), "text 0");
    EXPECT_STREQ(lang.String(5), "Next frame");
    EXPECT_STREQ(lang.String(23), "text 23");
    EXPECT_STREQ(lang.String(28), "");
    EXPECT_STREQ(lang.String(29), "text 29");

    // Two strings: s2 exists in the file but lies beyond the count.
    kavtest::WriteFile(path, Bytes("[language_string]\nlanguage_count=2\ns0=a\ns1=b\ns2=c\n"));
    EXPECT_TRUE(lang.LoadStrings(path.c_str()));
    ASSERT_EQ(lang.StringCount(), kLanguageStrings);
    EXPECT_STREQ(lang.String(1), "b");
    EXPECT_STREQ(lang.String(2), "Stop");

    for (const char* count : {"0", "-3", ""}) {
        kavtest::WriteFile(
            path, Bytes(std::string("[language_string]\nlanguage_count=") + count + "\ns0=a\n"));
        EXPECT_TRUE(lang.LoadStrings(path.c_str()));
        ExpectTemplateCaptions(lang);
    }
}

TEST(LanguageTable, LongValuesAndHugeCounts) {
    ProgramDir program;
    CLanguage lang(program.Exe().c_str());
    const std::string path = program.Dir().File("Lang/kavlite/test");
    kavtest::WriteFile(
        path, Bytes("[language_string]\nlanguage_count=2147483647\ns0=" + std::string(5000, 'x') +
                    "\ns1=" + std::string(1023, 'y') + "\n"));
    EXPECT_TRUE(lang.LoadStrings(path.c_str()));
    EXPECT_EQ(lang.Count(), 2147483647);
    ASSERT_GE(lang.StringCount(), kLanguageStrings);
    EXPECT_EQ(std::string(lang.String(0)), std::string(1023, 'x'));
    EXPECT_EQ(std::string(lang.String(1)), std::string(1023, 'y'));
    EXPECT_STREQ(lang.String(2), "Stop");
    EXPECT_STREQ(lang.String(lang.StringCount() - 1), "");
}

// The tests' language choices are their own: no user's settings file of the
// machine takes part unless a test puts one in place.
class NoUserSettings : public testing::Environment {
public:
    void SetUp() override { setenv("XDG_CONFIG_HOME", m_Dir.Path().c_str(), 1); }

private:
    kavtest::TempDir m_Dir;
};
testing::Environment* const kNoUserSettings = testing::AddGlobalTestEnvironment(new NoUserSettings);

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* pszName, const char* pszValue) : m_pszName(pszName) {
        if (const char* pszOld = std::getenv(pszName))
            m_Old = pszOld;
        m_bHad = std::getenv(pszName) != nullptr;
        if (pszValue)
            setenv(pszName, pszValue, 1);
        else
            unsetenv(pszName);
    }
    ~ScopedEnv() {
        if (m_bHad)
            setenv(m_pszName, m_Old.c_str(), 1);
        else
            unsetenv(m_pszName);
    }

private:
    const char* m_pszName;
    std::string m_Old;
    bool m_bHad = false;
};

TEST(UserSettings, LiveInTheXdgConfigurationFolder) {
    const struct {
        const char* pszConfigHome;
        const char* pszHome;
        const char* pszFile;
    } cases[] = {{"/x/conf", "/home/u", "/x/conf/kavview/sysopn"},
                 {nullptr, "/home/u", "/home/u/.config/kavview/sysopn"},
                 {"", "/home/u", "/home/u/.config/kavview/sysopn"},
                 {"relative", "/home/u", "/home/u/.config/kavview/sysopn"},
                 {nullptr, nullptr, ""}};
    for (const auto& c : cases) {
        const ScopedEnv config("XDG_CONFIG_HOME", c.pszConfigHome);
        const ScopedEnv home("HOME", c.pszHome);
        const CLanguage lang("/opt/kav/bin/kavview");
        EXPECT_STREQ(lang.UserConfigFile(), c.pszFile);
    }
}

TEST(UserSettings, WinOverTheShippedFile) {
    ProgramDir program;
    program.Config("[sysbase]\ndefaultLanguage=1\n[language_list]\nlanguage1=Z(chnsm)\n"
                   "language2=E(engl)\n");
    for (const char* code : {"chnsm", "engl", "fr"})
        program.Language(code,
                         std::string("[language_string]\nlanguage_count=1\ns0=") + code + "\n");
    kavtest::TempDir config;
    const ScopedEnv env("XDG_CONFIG_HOME", config.Path().c_str());
    fs::create_directories(config.File("kavview"));
    const struct {
        const char* pszUserFile; // null: none
        const char* pszCode;
    } cases[] = {{nullptr, "chnsm"},
                 {"[sysbase]\ndefaultLanguage=2\n", "engl"},
                 {"[sysbase]\ndefaultLanguage=\"2\"\n[language_list]\nlanguage2=Mine(fr)\n", "fr"},
                 {"[language_list]\nlanguage1=Mine(fr)\n", "fr"},
                 {"[sysbase]\ndefaultLanguage=\n", "chnsm"}};
    for (const auto& c : cases) {
        fs::remove(config.File("kavview/sysopn"));
        if (c.pszUserFile)
            kavtest::WriteFile(config.File("kavview/sysopn"), Bytes(c.pszUserFile));
        CLanguage lang(program.Exe().c_str());
        ASSERT_TRUE(lang.LoadLanguage()) << c.pszCode;
        EXPECT_STREQ(lang.String(0), c.pszCode);
        EXPECT_STREQ(lang.Code(), c.pszCode);
    }
}

// True when the text converts from GB2312 without error.
bool IsGb2312(const std::string& text) {
    iconv_t cd = iconv_open("UTF-8", "GB2312");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    std::string in = text;
    std::string out(text.size() * 2 + 4, '\0');
    char* pIn = in.data();
    char* pOut = out.data();
    size_t nIn = in.size();
    size_t nOut = out.size();
    const bool bOk = iconv(cd, &pIn, &nIn, &pOut, &nOut) != static_cast<size_t>(-1) && nIn == 0;
    iconv_close(cd);
    return bOk;
}

// The shipped files as the build places them beside the programs.
// The shipped files hold the player's strings, the export's eleven, the
// snapshot folder's one, the eight reasons a file is not opened, the picture
// shape's menu item, the key list (item, title and twelve lines), the recent
// recordings' menu, the recording time's label, the six of a recorder's
// folder (two menu items, the time line's titles and three messages) and the
// grid's fifteen (the layout menu and its four items, the cell's menu and
// name, "No recording" and three lines of the key list: the layout keys, a
// cell's double-click and a drop on a cell).
constexpr int kShippedStrings = kLanguageStrings + 58;

TEST(ShippedLanguages, ChineseByDefault) {
    CLanguage lang((kavtest::BinDir() + "/kavview").c_str());
    ASSERT_TRUE(lang.LoadLanguage());
    EXPECT_EQ(lang.Count(), kShippedStrings);
    ASSERT_EQ(lang.StringCount(), kShippedStrings);
    bool bHasChinese = false;
    for (int i = 0; i < kShippedStrings; ++i) {
        const std::string text = lang.String(i);
        EXPECT_FALSE(text.empty()) << i;
        EXPECT_TRUE(IsGb2312(text)) << i;
        bHasChinese = bHasChinese || static_cast<unsigned char>(text[0]) >= 0x80;
    }
    EXPECT_TRUE(bHasChinese);
    EXPECT_STREQ(lang.String(2), "\xCD\xA3\xD6\xB9");  // 停止, Stop
    EXPECT_STREQ(lang.String(20), "\xC8\xB7\xB6\xA8"); // 确定, OK
}

TEST(ShippedLanguages, EnglishAfterTheSwitch) {
    ProgramDir program;
    for (const char* file : {"data/sysopn", "Lang/kavlite/chnsm", "Lang/kavlite/engl"})
        fs::copy_file(kavtest::BinDir() + "/" + file, program.Dir().File(file));
    CLanguage lang(program.Exe().c_str());
    ASSERT_EQ(SwitchDefaultLanguage(lang.ConfigFile()), SwitchResult::Switched);
    ASSERT_TRUE(lang.LoadLanguage());
    ASSERT_EQ(lang.StringCount(), kShippedStrings);
    for (int i = 0; i < kShippedStrings; ++i) {
        const std::string text = lang.String(i);
        EXPECT_FALSE(text.empty()) << i;
        for (unsigned char c : text)
            EXPECT_LT(c, 0x80) << i;
    }
    EXPECT_STREQ(lang.String(2), "Stop");
    EXPECT_STREQ(lang.String(21), "Recordings (*.kav)|*.kav|All files (*.*)|*.*||");
}

} // namespace
