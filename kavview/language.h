#pragma once

#include <climits>

// Strings the dialogs read: s0 to s23 of the language file.
constexpr int kLanguageStrings = 24;

// Locates the configuration and language files below the program directory
// and holds the strings of the chosen language: always at least
// kLanguageStrings of them, each a NUL-terminated string of its own:
// where the language file gives no text for one of the first 24, it holds
// the caption of the dialog template instead.
class CLanguage {
public:
    // The program directory is the folder of the running executable.
    CLanguage();
    // The program directory is the folder of pszExePath.
    explicit CLanguage(const char* pszExePath);
    CLanguage(const CLanguage&) = delete;
    CLanguage& operator=(const CLanguage&) = delete;
    ~CLanguage();

    // Picks the language file named by the configuration files (the user's
    // entries first, then the shipped file's) and loads it.
    // False when the configured entry has no code in parentheses; the table
    // then keeps what it held.
    bool LoadLanguage();

    // Loads the strings of one language file. The table is always usable
    // afterwards, so the result is true.
    bool LoadStrings(const char* pszPath);

    // Paths, each a folder with a trailing slash or a file.
    const char* AppDir() const { return m_szAppDir; }
    const char* DataDir() const { return m_szDataDir; }
    const char* LangDir() const { return m_szLangDir; }
    const char* ConfigFile() const { return m_szConfigFile; }
    // The user's own configuration file, "kavview/sysopn" in the user's
    // configuration folder ($XDG_CONFIG_HOME, else ~/.config); empty when
    // neither is known. Its entries win over those of the shipped file.
    const char* UserConfigFile() const { return m_szUserConfigFile; }
    // The language code of the entry last loaded; empty before.
    const char* Code() const { return m_szCode; }
    // language_count as last read (-1 when the file had none).
    int Count() const { return m_nCount; }
    // The strings: String(n) for n below StringCount().
    const char* const* Strings() const { return m_ppStrings; }
    const char* String(int n) const { return m_ppStrings[n]; }
    int StringCount() const { return m_nStrings; }

private:
    void SetStrings(char** ppStrings, int nStrings);

    // Sized for any Linux path, so a derived path is never cut short.
    char m_szAppDir[PATH_MAX];
    char m_szDataDir[PATH_MAX + sizeof "data/"];
    char m_szLangDir[PATH_MAX + sizeof "Lang/kavlite/"];
    char m_szConfigFile[PATH_MAX + sizeof "data/sysopn"];
    char m_szUserConfigFile[PATH_MAX + sizeof "/.config/kavview/sysopn"];
    char m_szCode[1024] = "";
    int m_nCount = 0;
    char** m_ppStrings = nullptr;
    int m_nStrings = 0;
};
