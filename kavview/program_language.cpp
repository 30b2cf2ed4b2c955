#include "program_language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

#include <cstring>

namespace {

struct TextPair {
    const char* pszEnglish;
    const char* pszChinese;
};

// In the order of ProgramText.
constexpr TextPair kTexts[] = {
    {"The other language is used from the next start of the player.",
     "下次启动播放器时将使用另一种语言。"},
    {"The language setting in %1 names neither language 1 nor language 2; nothing was changed.",
     "%1 中的语言设置既不是语言 1 也不是语言 2，未作更改。"},
    {"The language cannot be switched: %1 cannot be written (%2).",
     "无法切换语言：无法写入 %1（%2）。"},
};

} // namespace

CProgramLanguage::CProgramLanguage(const char* pszCode)
    : m_bChinese(pszCode && std::strcmp(pszCode, "chnsm") == 0) {
    if (!m_bChinese)
        return;
    m_bInstalled =
        m_QtTexts.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                       QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(&m_QtTexts);
}

CProgramLanguage::~CProgramLanguage() {
    if (m_bInstalled)
        QCoreApplication::removeTranslator(&m_QtTexts);
}

QString CProgramLanguage::Text(ProgramText text) const {
    const TextPair& pair = kTexts[static_cast<int>(text)];
    return QString::fromUtf8(m_bChinese ? pair.pszChinese : pair.pszEnglish);
}
