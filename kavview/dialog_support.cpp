#include "dialog_support.h"

#include <QDateTime>
#include <QFont>
#include <QFontMetrics>
#include <QMimeData>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fontconfig/fontconfig.h>
#include <iconv.h>

namespace {

QString FromGb18030(const QByteArray& bytes) {
    iconv_t cd = iconv_open("UTF-8", "GB18030");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return QString::fromLatin1(bytes);
    QByteArray out(bytes.size() * 4 + 4, '\0');
    char* pIn = const_cast<char*>(bytes.constData());
    size_t nIn = static_cast<size_t>(bytes.size());
    char* pOut = out.data();
    size_t nOut = static_cast<size_t>(out.size());
    QString strText;
    while (nIn > 0) {
        if (iconv(cd, &pIn, &nIn, &pOut, &nOut) != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG)
            break;
        // A byte that starts no valid character (or a cut-off one at the
        // end) shows as a replacement character; the rest still converts.
        strText += QString::fromUtf8(out.constData(), pOut - out.constData());
        strText += QChar(QChar::ReplacementCharacter);
        pOut = out.data();
        nOut = static_cast<size_t>(out.size());
        ++pIn;
        --nIn;
    }
    strText += QString::fromUtf8(out.constData(), pOut - out.constData());
    iconv_close(cd);
    return strText;
}

int MulDiv(int a, int b, int c) {
    return static_cast<int>(std::lround(static_cast<double>(a) * b / c));
}

// The family fontconfig prefers for the template's SimSun among those that
// draw both Simplified Chinese and every printable ASCII character, so that
// digits, Latin and Chinese captions come from one family rather than from
// whatever fallback each script finds. Empty when there is none.
QString SingleFamilyForLatinAndChinese() {
    QString strFamily;
    FcPattern* pPattern = FcNameParse(reinterpret_cast<const FcChar8*>("SimSun:lang=zh-cn"));
    FcCharSet* pAscii = FcCharSetCreate();
    if (!pPattern || !pAscii) {
        if (pPattern)
            FcPatternDestroy(pPattern);
        if (pAscii)
            FcCharSetDestroy(pAscii);
        return strFamily;
    }
    for (FcChar32 c = 0x20; c < 0x7f; ++c)
        FcCharSetAddChar(pAscii, c);
    FcConfigSubstitute(nullptr, pPattern, FcMatchPattern);
    FcDefaultSubstitute(pPattern);
    FcResult result = FcResultNoMatch;
    FcFontSet* pFonts = FcFontSort(nullptr, pPattern, FcFalse, nullptr, &result);
    for (int i = 0; pFonts && i < pFonts->nfont && strFamily.isEmpty(); ++i) {
        FcPattern* pFont = pFonts->fonts[i];
        FcLangSet* pLanguages = nullptr;
        FcCharSet* pCharacters = nullptr;
        FcChar8* pszFamily = nullptr;
        if (FcPatternGetLangSet(pFont, FC_LANG, 0, &pLanguages) == FcResultMatch &&
            FcLangSetHasLang(pLanguages, reinterpret_cast<const FcChar8*>("zh-cn")) ==
                FcLangEqual &&
            FcPatternGetCharSet(pFont, FC_CHARSET, 0, &pCharacters) == FcResultMatch &&
            FcCharSetIsSubset(pAscii, pCharacters) &&
            FcPatternGetString(pFont, FC_FAMILY, 0, &pszFamily) == FcResultMatch)
            strFamily = QString::fromUtf8(reinterpret_cast<const char*>(pszFamily));
    }
    if (pFonts)
        FcFontSetDestroy(pFonts);
    FcCharSetDestroy(pAscii);
    FcPatternDestroy(pPattern);
    return strFamily;
}

} // namespace

QStringList LanguageTexts(const char* const* ppStrings, int nStrings) {
    QStringList texts;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    for (int i = 0; i < nStrings; ++i) {
        texts << utf8.decode(QByteArray(ppStrings[i]));
        if (utf8.hasError()) {
            texts.clear();
            for (int j = 0; j < nStrings; ++j)
                texts << FromGb18030(QByteArray(ppStrings[j]));
            break;
        }
    }
    return texts;
}

QFont DialogFont() {
    static const QString strFamily = [] {
        const QString strSingle = SingleFamilyForLatinAndChinese();
        return strSingle.isEmpty() ? QStringLiteral("SimSun") : strSingle;
    }();
    return QFont(strFamily, 9);
}

CDialogUnits::CDialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int nWidth = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    m_nBaseX = (nWidth / 26 + 1) / 2;
    m_nBaseY = metrics.height();
}

QRect CDialogUnits::Rect(int x, int y, int w, int h) const {
    const int nLeft = MulDiv(x, m_nBaseX, 4);
    const int nTop = MulDiv(y, m_nBaseY, 8);
    const int nRight = MulDiv(x + w, m_nBaseX, 4);
    const int nBottom = MulDiv(y + h, m_nBaseY, 8);
    return QRect(nLeft, nTop, nRight - nLeft, nBottom - nTop);
}

// Joined piece by piece: a label that holds "%1" or the like stays as it is.
QString FormatClock(const QString& strLabel, uint32_t nSeconds) {
    const auto twoDigits = [](uint32_t n) {
        return QString::number(n).rightJustified(2, QChar('0'));
    };
    return strLabel + QChar(':') + twoDigits(nSeconds / 3600) + QChar(':') +
           twoDigits(nSeconds % 3600 / 60) + QChar(':') + twoDigits(nSeconds % 60);
}

QString FormatWallClock(const QString& strLabel, int64_t llMicros) {
    const qint64 llSeconds = llMicros >= 0 ? llMicros / 1000000 : -((-llMicros + 999999) / 1000000);
    return strLabel + QChar(' ') +
           QDateTime::fromSecsSinceEpoch(llSeconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString FormatRate(const QString& strLabel, int nRate) {
    return strLabel + QChar(':') + QString::number(nRate);
}

QString FileDialogFilter(const QString& strPairs) {
    const QStringList parts = strPairs.split(QChar('|'));
    // A description usually repeats its patterns in parentheses; Qt's form
    // puts them there itself.
    static const QRegularExpression trailingPatterns(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty() && parts[i + 1].isEmpty())
            break;
        QStringList patterns;
        for (const QString& pattern : parts[i + 1].split(QChar(';'), Qt::SkipEmptyParts)) {
            const QString strPattern = pattern.trimmed();
            patterns << (strPattern == QLatin1String("*.*") ? QStringLiteral("*") : strPattern);
        }
        QString strDescription = parts[i];
        strDescription.remove(trailingPatterns);
        filters << QStringLiteral("%1 (%2)").arg(strDescription, patterns.join(QChar(' ')));
    }
    return filters.join(QStringLiteral(";;"));
}

int ThumbPosition(uint32_t nPlayed, uint32_t nTotal) {
    if (nTotal == 0)
        return 0;
    const double dPosition = static_cast<double>(nPlayed) / nTotal * kSliderMax;
    return static_cast<int>(std::min(dPosition, static_cast<double>(kSliderMax)));
}

float SliderPercent(int nPosition) {
    return static_cast<float>(nPosition) * 0.1f;
}

float SeekPercent(uint32_t nPlayed, int nSeconds, uint32_t nTotal) {
    if (nTotal == 0)
        return 0.0f;
    const int64_t llTarget = std::clamp<int64_t>(int64_t(nPlayed) + nSeconds, 0, int64_t(nTotal));
    return static_cast<float>(double(llTarget) * 100.0 / double(nTotal));
}

QString DraggedFile(const QMimeData* pData) {
    if (pData)
        for (const QUrl& url : pData->urls())
            if (url.isLocalFile())
                return url.toLocalFile();
    return QString();
}
