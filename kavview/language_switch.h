#pragma once

enum class SwitchResult {
    Switched,  // the default language now names the other entry
    NoSetting, // neither "defaultLanguage=1" nor "defaultLanguage=2": left as it was
    Missing,   // no configuration file (none is created)
    ReadOnly,  // the file may not be written
    Failed,    // reading or writing failed
};

// Flips the default language of the configuration file between entries 1 and
// 2: when the file holds "defaultLanguage=2" anywhere, every such text becomes
// "defaultLanguage=1", otherwise every "defaultLanguage=1" becomes
// "defaultLanguage=2". The texts are matched literally and case-sensitively,
// so line ends, length and everything else in the file stay as they are.
// For the last three results *pnError (when given) is the system's error
// number.
SwitchResult SwitchDefaultLanguage(const char* pszConfigFile, int* pnError = nullptr);

// The switch for one user: the shipped configuration file is only read, and
// the flip is made in the user's own file, whose entries win. A user file
// that does not exist yet is made (with its folders) holding the shipped
// file's setting, and one without a setting of its own gets that setting
// added, before the flip; a file made for nothing (NoSetting) is removed
// again. Results and *pnError as for SwitchDefaultLanguage.
SwitchResult SwitchUserLanguage(const char* pszShippedFile, const char* pszUserFile,
                                int* pnError = nullptr);
