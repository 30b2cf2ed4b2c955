#pragma once

#include <climits>

// Strings the dialogs read: s0 to s23 of the language file.
constexpr int kLanguageStrings = 24;

// Locates the configuration and language files below the program directory
// and holds the strings of the chosen language. m_ppStrings always has at
// least kLanguageStrings entries, each a NUL-terminated string of its own:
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

    // Paths, each a folder with a trailing slash or a file. Sized for any
    // Linux path, so a derived path is never cut short.
    char m_szAppDir[PATH_MAX];
    char m_szDataDir[PATH_MAX + sizeof "data/"];
    char m_szLangDir[PATH_MAX + sizeof "Lang/kavlite/"];
    char m_szConfigFile[PATH_MAX + sizeof "data/sysopn"];
    // The user's own configuration file, "kavview/sysopn" in the user's
    // configuration folder ($XDG_CONFIG_HOME, else ~/.config); empty when
    // neither is known. Its entries win over those of the shipped file.
    char m_szUserConfigFile[PATH_MAX + sizeof "/.config/kavview/sysopn"];
    // The language code of the entry last loaded; empty before.
    char m_szCode[1024] = "";
    // language_count as last read (-1 when the file had none).
    int m_nCount = 0;
    // String n is m_ppStrings[n], for n below m_nStrings.
    char** m_ppStrings = nullptr;
    int m_nStrings = 0;

private:
    void SetStrings(char** ppStrings, int nStrings);
};
