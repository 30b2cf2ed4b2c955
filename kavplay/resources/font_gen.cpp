// Builds the library's two bitmap fonts from a unifont.hex file and writes
// them as a C++ source file:
//   font_gen UNIFONT_HEX OUTPUT_CPP
// The single-byte font holds the glyphs of the 256 code page 437 characters
// (8 x 16); the GB2312 font holds one 16 x 16 glyph per code in row and cell
// order, blank where GB2312 has no character.
#include "resources/fonts.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iconv.h>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kNoChar = 0xFFFFFFFF;

struct HexGlyph {
    int nWidth = 0; // 0 when the file has no glyph for the code point
    uint8_t aby[32] = {};
};

// The basic multilingual plane of the hex file: "XXXX:" followed by 32 hex
// digits (8 x 16) or 64 (16 x 16), rows top first, leftmost pixel in bit 7.
bool ReadHexFile(const char* pszPath, std::vector<HexGlyph>& glyphs, std::string& error) {
    std::ifstream in(pszPath);
    if (!in) {
        error = std::string("cannot open ") + pszPath;
        return false;
    }
    glyphs.assign(0x10000, HexGlyph());
    std::string line;
    int nLine = 0;
    while (std::getline(in, line)) {
        ++nLine;
        if (line.empty())
            continue;
        size_t colon = line.find(':');
        std::string digits = colon == std::string::npos ? "" : line.substr(colon + 1);
        unsigned long cp = 0;
        bool ok =
            colon != std::string::npos && colon > 0 && (digits.size() == 32 || digits.size() == 64);
        if (ok) {
            try {
                size_t used = 0;
                cp = std::stoul(line.substr(0, colon), &used, 16);
                ok = used == colon;
            } catch (...) {
                ok = false;
            }
        }
        HexGlyph glyph;
        glyph.nWidth = digits.size() == 64 ? 16 : 8;
        for (size_t i = 0; ok && i < digits.size(); i += 2) {
            char pair[3] = {digits[i], digits[i + 1], 0};
            char* end = nullptr;
            glyph.aby[i / 2] = static_cast<uint8_t>(std::strtoul(pair, &end, 16));
            ok = end == pair + 2;
        }
        if (!ok) {
            error = std::string(pszPath) + ":" + std::to_string(nLine) + ": not a glyph line";
            return false;
        }
        if (cp < glyphs.size())
            glyphs[cp] = glyph;
    }
    return true;
}

// Code point of a character in a legacy character set, or kNoChar when the
// set has no character for those bytes.
class CCharsetDecoder {
public:
    explicit CCharsetDecoder(const char* pszCharset) : m_cd(iconv_open("UTF-32LE", pszCharset)) {}
    ~CCharsetDecoder() {
        if (Ok())
            iconv_close(m_cd);
    }
    bool Ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    uint32_t Decode(const uint8_t* pBytes, size_t nBytes) {
        char in[4] = {};
        for (size_t i = 0; i < nBytes; ++i)
            in[i] = static_cast<char>(pBytes[i]);
        unsigned char out[8] = {};
        char* pIn = in;
        char* pOut = reinterpret_cast<char*>(out);
        size_t inLeft = nBytes, outLeft = sizeof out;
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        size_t rc = iconv(m_cd, &pIn, &inLeft, &pOut, &outLeft);
        if (rc == static_cast<size_t>(-1) || inLeft != 0 || sizeof out - outLeft != 4)
            return kNoChar;
        return out[0] | out[1] << 8 | out[2] << 16 | static_cast<uint32_t>(out[3]) << 24;
    }

private:
    iconv_t m_cd;
};

// The pictures that code page 437 shows for the bytes that are control codes
// in its character set definition: 0x01 to 0x1F, then 0x7F.
constexpr uint32_t kCp437Controls[32] = {
    kNoChar, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642,  0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC,  0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
constexpr uint32_t kCp437House = 0x2302;

bool BuildAsciiFont(const std::vector<HexGlyph>& glyphs, std::vector<uint8_t>& font,
                    std::string& error) {
    CCharsetDecoder cp437("CP437");
    if (!cp437.Ok()) {
        error = "iconv has no CP437";
        return false;
    }
    font.assign(kAsciiFontBytes, 0);
    for (int b = 1; b < 256; ++b) {
        uint8_t byte = static_cast<uint8_t>(b);
        uint32_t cp = b < 0x20    ? kCp437Controls[b]
                      : b == 0x7F ? kCp437House
                                  : cp437.Decode(&byte, 1);
        const HexGlyph* glyph = cp < glyphs.size() ? &glyphs[cp] : nullptr;
        if (glyph == nullptr || glyph->nWidth != 8) {
            char text[80];
            std::snprintf(text, sizeof text, "no 8 x 16 glyph for CP437 byte 0x%02X", b);
            error = text;
            return false;
        }
        std::copy(glyph->aby, glyph->aby + 16, font.begin() + b * 16);
    }
    return true;
}

bool BuildHzFont(const std::vector<HexGlyph>& glyphs, std::vector<uint8_t>& font,
                 std::string& error) {
    CCharsetDecoder gb2312("GB2312");
    if (!gb2312.Ok()) {
        error = "iconv has no GB2312";
        return false;
    }
    font.assign(kHzFontBytes, 0);
    for (int index = 0; index < kHzFontGlyphs; ++index) {
        uint8_t code[2] = {static_cast<uint8_t>(0xA1 + index / 94),
                           static_cast<uint8_t>(0xA1 + index % 94)};
        uint32_t cp = gb2312.Decode(code, 2);
        if (cp >= glyphs.size() || glyphs[cp].nWidth == 0)
            continue;
        const HexGlyph& glyph = glyphs[cp];
        uint8_t* pOut = font.data() + index * kHzGlyphBytes;
        for (int j = 0; j < 16; ++j) {
            if (glyph.nWidth == 16) {
                pOut[2 * j] = glyph.aby[2 * j];
                pOut[2 * j + 1] = glyph.aby[2 * j + 1];
            } else {
                // Half-width glyphs sit in the middle of the square cell.
                pOut[2 * j] = glyph.aby[j] >> 4;
                pOut[2 * j + 1] = static_cast<uint8_t>(glyph.aby[j] << 4);
            }
        }
    }
    return true;
}

void WriteArray(std::FILE* out, const char* pszName, const std::vector<uint8_t>& bytes) {
    std::fprintf(out, "static const uint8_t %s[%zu] = {\n", pszName, bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i)
        std::fprintf(out, "%s0x%02x,%s", i % 16 == 0 ? "    " : "", bytes[i],
                     i % 16 == 15 ? "\n" : "");
    std::fprintf(out, "};\n\n");
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: font_gen UNIFONT_HEX OUTPUT_CPP\n");
        return 2;
    }
    std::vector<HexGlyph> glyphs;
    std::vector<uint8_t> ascii, hz;
    std::string error;
    if (!ReadHexFile(argv[1], glyphs, error) || !BuildAsciiFont(glyphs, ascii, error) ||
        !BuildHzFont(glyphs, hz, error)) {
        std::fprintf(stderr, "font_gen: %s\n", error.c_str());
        return 1;
    }
    std::string temp = std::string(argv[2]) + ".tmp";
    std::FILE* out = std::fopen(temp.c_str(), "w");
    if (out == nullptr) {
        std::fprintf(stderr, "font_gen: cannot write %s\n", temp.c_str());
        return 1;
    }
    std::fprintf(out, "// Generated by font_gen from %s (GNU Unifont glyphs).\n", argv[1]);
    std::fprintf(out, "#include \"resources/fonts.h\"\n\n");
    WriteArray(out, "kAsciiFont", ascii);
    WriteArray(out, "kHzFont", hz);
    std::fprintf(out, "const uint8_t* const g_pAsciiFont = kAsciiFont;\n"
                      "const uint8_t* const g_pHzFont = kHzFont;\n"
                      "const size_t g_nAsciiFontSize = sizeof kAsciiFont;\n"
                      "const size_t g_nHzFontSize = sizeof kHzFont;\n");
    bool written = std::ferror(out) == 0;
    written = std::fclose(out) == 0 && written;
    if (!written || std::rename(temp.c_str(), argv[2]) != 0) {
        std::fprintf(stderr, "font_gen: cannot write %s\n", argv[2]);
        std::remove(temp.c_str());
        return 1;
    }
    return 0;
}
