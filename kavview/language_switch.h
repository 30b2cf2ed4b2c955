#pragma once

#include <string>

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
// For the last three results *pstrMessage (when given) says what went wrong.
SwitchResult SwitchDefaultLanguage(const char* pszConfigFile, std::string* pstrMessage = nullptr);
