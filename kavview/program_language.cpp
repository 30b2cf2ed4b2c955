#include "program_language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

#include <cstring>
#include <iterator>

namespace {

struct TextPair {
    const char* pszEnglish;
    const char* pszChinese;
};

// In the order of ProgramText.
constexpr TextPair kTexts[] = {
    {"The other language is used from the next start of the player.",
     "下次启动播放器时将使用另一种语言。"},
    {"Switched back: the language stays as it is.", "已切换回来：语言保持不变。"},
    {"The language setting in %1 names neither language 1 nor language 2; nothing was changed.",
     "%1 中的语言设置既不是语言 1 也不是语言 2，未作更改。"},
    {"The language cannot be switched: %1 cannot be written (%2).",
     "无法切换语言：无法写入 %1（%2）。"},
    {"The file was opened but cannot be played.", "文件已打开，但无法播放。"},
    {"The file cannot be opened.", "无法打开该文件。"},
    {"Snapshot taken.", "已抓取当前画面。"},
    {"The snapshot failed.", "抓图失败。"},
    {"The picture is saved in", "图片保存在："},
    {"Copyright (C) 2026", "版权所有 (C) 2026"},
    {"Recordings (*.kav)|*.kav|All files (*.*)|*.*||",
     "录像文件 (*.kav)|*.kav|所有文件 (*.*)|*.*||"},
    {"About Simple Player...", "关于简易播放器..."},
    {"The folder cannot be made:", "无法创建文件夹："},
    {"There is no such file.", "文件不存在。"},
    {"It cannot be read.", "无法读取该文件。"},
    {"It is a folder, not a recording.", "这是文件夹，不是录像文件。"},
    {"It is not a regular file.", "这不是普通文件。"},
    {"It is not a recording: no video where a recording begins.",
     "这不是录像文件：开头部分没有视频。"},
    {"It is 2 GiB or larger.", "文件达到或超过 2 GiB。"},
    {"It is too short to be a recording.", "文件太短，不是录像文件。"},
    {"There is not enough memory.", "内存不足。"},
};

static_assert(std::size(kTexts) == static_cast<size_t>(ProgramText::NoMemory) + 1);

// The language strings that stand-ins replace, and theirs.
constexpr struct {
    int nString;
    ProgramText text;
} kStandIns[] = {
    {11, ProgramText::CannotPlay},     {12, ProgramText::CannotOpen},
    {13, ProgramText::SnapshotTaken},  {14, ProgramText::SnapshotFailed},
    {15, ProgramText::PictureSavedIn}, {19, ProgramText::RightsNotice},
    {21, ProgramText::FileFilter},     {22, ProgramText::AboutItem},
    {35, ProgramText::FolderNotMade},  {36, ProgramText::NoSuchFile},
    {37, ProgramText::NotReadable},    {38, ProgramText::IsAFolder},
    {39, ProgramText::NotAFile},       {40, ProgramText::NotARecording},
    {41, ProgramText::TooLarge},       {42, ProgramText::TooShort},
    {43, ProgramText::NoMemory},
};

} // namespace

CProgramLanguage::CProgramLanguage(const char* pszCode)
    : m_bChinese(pszCode && std::strcmp(pszCode, "chnsm") == 0) {
    if (!m_bChinese)
        return;
    // Dates, sizes and file type names (the file dialog's columns) too.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    m_bInstalled =
        m_QtTexts.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                       QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(&m_QtTexts);
}

CProgramLanguage::~CProgramLanguage() {
    if (m_bChinese)
        QLocale::setDefault(m_PreviousLocale);
    if (m_bInstalled)
        QCoreApplication::removeTranslator(&m_QtTexts);
}

QString CProgramLanguage::Text(ProgramText text) const {
    const TextPair& pair = kTexts[static_cast<int>(text)];
    return QString::fromUtf8(m_bChinese ? pair.pszChinese : pair.pszEnglish);
}

QString CProgramLanguage::StandIn(int n) const {
    for (const auto& standIn : kStandIns)
        if (standIn.nString == n)
            return Text(standIn.text);
    return QString();
}
