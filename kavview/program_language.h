#pragma once

#include <QLocale>
#include <QString>
#include <QTranslator>

// The program's own messages, beside those of the language files.
enum class ProgramText {
    LanguageSwitched,    // the other language comes at the next start
    LanguageStays,       // switched back: the next start keeps this language
    LanguageNoSetting,   // %1: the file whose setting names neither language
    LanguageNotSwitched, // %1: the user's file, %2: why it could not be written
    // In place of language strings 11 to 15, 19, 21, 22 and 35 to 43 when
    // the language file gives none.
    CannotPlay,
    CannotOpen,
    SnapshotTaken,
    SnapshotFailed,
    PictureSavedIn,
    RightsNotice,
    FileFilter,
    AboutItem,
    FolderNotMade,
    // Why a file cannot be opened.
    NoSuchFile,
    NotReadable,
    IsAFolder,
    NotAFile,
    NotARecording,
    TooLarge,
    TooShort,
    NoMemory,
};

// What the language code of the loaded language file means beyond its
// strings: Qt's own texts (file dialog, message box buttons) in that language
// while the object lives, and the program's own texts in it. Simplified
// Chinese for "chnsm", with Qt's default locale Chinese too (dates, sizes
// and file type names); English for every other code.
class CProgramLanguage {
public:
    explicit CProgramLanguage(const char* pszCode);
    CProgramLanguage(const CProgramLanguage&) = delete;
    CProgramLanguage& operator=(const CProgramLanguage&) = delete;
    ~CProgramLanguage();

    bool Chinese() const { return m_bChinese; }
    // Whether Qt's translations for the language were found and installed.
    bool QtTranslated() const { return m_bInstalled; }
    QString Text(ProgramText text) const;
    // The program's own text for language string n, or a null string where
    // the dialog template has a caption for it instead.
    QString StandIn(int n) const;

private:
    bool m_bChinese;
    bool m_bInstalled = false;
    QLocale m_PreviousLocale; // the default locale before
    QTranslator m_QtTexts;
};
