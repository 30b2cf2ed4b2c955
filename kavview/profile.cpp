#include "profile.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

bool IsBlank(int c) {
    return c == ' ' || c == '\t';
}

int AsciiLower(int c) {
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

// Collects a run of bytes up to a capacity and trims the blanks that end it.
// Bytes beyond the capacity are not kept; a non-blank one among them means
// the trimmed text is longer than what was kept.
class CTextCollector {
public:
    CTextCollector(char* pszBuffer, size_t nCapacity)
        : m_pszBuffer(pszBuffer), m_nCapacity(nCapacity) {}

    void Reset() {
        m_nLength = 0;
        m_bOverflow = false;
        m_cLastNonBlank = '\0';
    }

    void Add(int c) {
        if (!IsBlank(c))
            m_cLastNonBlank = static_cast<char>(c);
        if (m_nLength < m_nCapacity)
            m_pszBuffer[m_nLength++] = static_cast<char>(c);
        else if (!IsBlank(c))
            m_bOverflow = true;
    }

    // Ends the text: trailing blanks go unless non-blank bytes followed the
    // kept ones, in which case the kept bytes all belong to the text.
    size_t Finish() {
        if (!m_bOverflow)
            while (m_nLength > 0 && IsBlank(static_cast<unsigned char>(m_pszBuffer[m_nLength - 1])))
                --m_nLength;
        m_pszBuffer[m_nLength] = '\0';
        return m_nLength;
    }

    bool Empty() const { return m_nLength == 0 && !m_bOverflow; }
    bool Overflow() const { return m_bOverflow; }

    // The text began with the quote cQuote, which was not added. When the
    // text ends with the same quote, the pair goes (the closing one only
    // where it was kept); otherwise the opening quote is put back in front,
    // and the last byte kept gives way to it when the buffer is full.
    void EndQuoted(char cQuote) {
        if (m_nCapacity == 0)
            return;
        if (m_cLastNonBlank == cQuote) {
            if (!m_bOverflow)
                m_pszBuffer[--m_nLength] = '\0';
            return;
        }
        if (m_nLength == m_nCapacity)
            --m_nLength;
        std::memmove(m_pszBuffer + 1, m_pszBuffer, m_nLength);
        m_pszBuffer[0] = cQuote;
        m_pszBuffer[++m_nLength] = '\0';
    }

private:
    char* m_pszBuffer;
    size_t m_nCapacity;
    size_t m_nLength = 0;
    bool m_bOverflow = false;
    char m_cLastNonBlank = '\0';
};

bool IsQuote(int c) {
    return c == '"' || c == '\'';
}

bool NameMatches(const char* pszName, size_t nLength, bool bOverflow, const char* pszWanted) {
    if (bOverflow || std::strlen(pszWanted) != nLength)
        return false;
    for (size_t i = 0; i < nLength; ++i)
        if (AsciiLower(static_cast<unsigned char>(pszName[i])) !=
            AsciiLower(static_cast<unsigned char>(pszWanted[i])))
            return false;
    return true;
}

// Longest section or key name that can match; longer names in a file match
// nothing we look for.
constexpr size_t kMaxName = 255;

} // namespace

bool ReadProfileEntry(const char* pszFile, const char* pszSection, const char* pszKey,
                      char* pszBuffer, size_t nSize) {
    pszBuffer[0] = '\0';
    if (!pszFile || !pszSection || !pszKey)
        return false;
    FILE* file = std::fopen(pszFile, "rb");
    if (!file)
        return false;

    enum class State { LineStart, Section, Key, Value, SkipLine };
    char szName[kMaxName + 1];
    CTextCollector name(szName, kMaxName);
    CTextCollector value(pszBuffer, nSize - 1);
    State state = State::LineStart;
    bool bInSection = false;
    bool bFound = false;
    bool bValueStarted = false;
    char cQuote = '\0';

    // A UTF-8 byte order mark, as some editors write, is not part of the
    // first line.
    static const unsigned char kBom[] = {0xEF, 0xBB, 0xBF};
    unsigned char head[3];
    const size_t nHead = std::fread(head, 1, sizeof head, file);
    if (nHead != sizeof head || std::memcmp(head, kBom, sizeof kBom) != 0)
        std::rewind(file);

    while (!bFound) {
        const int c = std::getc(file);
        const bool bLineEnd = c == EOF || c == '\n' || c == '\r';
        switch (state) {
        case State::LineStart:
            if (bLineEnd || IsBlank(c))
                break;
            name.Reset();
            if (c == '[') {
                state = State::Section;
            } else if (c == '=') {
                state = State::SkipLine; // an entry without a key name
            } else {
                name.Add(c);
                state = State::Key;
            }
            break;
        case State::Section:
            if (bLineEnd || c == ']') {
                // A header without its closing bracket still opens a section.
                const size_t nLength = name.Finish();
                bInSection = NameMatches(szName, nLength, name.Overflow(), pszSection);
                state = bLineEnd ? State::LineStart : State::SkipLine;
            } else if (!name.Empty() || !IsBlank(c)) {
                name.Add(c);
            }
            break;
        case State::Key:
            if (bLineEnd) {
                state = State::LineStart; // a line without "=" is no entry
            } else if (c == '=') {
                const size_t nLength = name.Finish();
                if (bInSection && NameMatches(szName, nLength, name.Overflow(), pszKey)) {
                    value.Reset();
                    bValueStarted = false;
                    cQuote = '\0';
                    state = State::Value;
                } else {
                    state = State::SkipLine;
                }
            } else {
                name.Add(c);
            }
            break;
        case State::Value:
            // A value in matching single or double quotes loses them, as
            // the blanks around the quotes; those inside stay.
            if (bLineEnd) {
                value.Finish();
                if (cQuote)
                    value.EndQuoted(cQuote);
                bFound = true;
            } else if (!bValueStarted && IsQuote(c)) {
                bValueStarted = true;
                cQuote = static_cast<char>(c);
            } else if (bValueStarted || !IsBlank(c)) {
                bValueStarted = true;
                value.Add(c);
            }
            break;
        case State::SkipLine:
            if (bLineEnd)
                state = State::LineStart;
            break;
        }
        if (c == EOF)
            break;
    }
    std::fclose(file);
    return bFound;
}

uint32_t GetPrivateProfileStringA(const char* pszSection, const char* pszKey,
                                  const char* pszDefault, char* pszBuffer, uint32_t nSize,
                                  const char* pszFile) {
    if (!pszBuffer || nSize == 0)
        return 0;
    if (ReadProfileEntry(pszFile, pszSection, pszKey, pszBuffer, nSize))
        return static_cast<uint32_t>(std::strlen(pszBuffer));
    const char* pszText = pszDefault ? pszDefault : "";
    const size_t nLength = std::min<size_t>(std::strlen(pszText), nSize - 1);
    std::memcpy(pszBuffer, pszText, nLength);
    pszBuffer[nLength] = '\0';
    return static_cast<uint32_t>(nLength);
}

int GetPrivateProfileIntA(const char* pszSection, const char* pszKey, int nDefault,
                          const char* pszFile) {
    // Enough for any int with blanks and sign; longer digit runs saturate.
    char szValue[64];
    if (!ReadProfileEntry(pszFile, pszSection, pszKey, szValue, sizeof szValue) ||
        szValue[0] == '\0')
        return nDefault;
    const char* p = szValue;
    const bool bNegative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    long long llValue = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        llValue = llValue * 10 + (*p - '0');
        if (llValue > static_cast<long long>(INT_MAX) + 1)
            llValue = static_cast<long long>(INT_MAX) + 1;
    }
    if (bNegative)
        llValue = -llValue;
    if (llValue > INT_MAX)
        llValue = INT_MAX;
    return static_cast<int>(llValue);
}
