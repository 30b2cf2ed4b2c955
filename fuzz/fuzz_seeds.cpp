// Writes the seed corpora of the fuzz targets: pieces of real recordings
// (made by kavmux beforehand) and small byte-level fixtures of the three
// record kinds.
//   fuzz_seeds OUTDIR DATADIR RECORDING...
// DATADIR holds the shipped configuration and language files (kavview/).
#include "recording_writer.h"
#include "stream/chunk_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

std::string g_strOut;
int g_nWritten = 0;

bool ReadAll(const std::string& strPath, Bytes* pBytes) {
    std::FILE* file = std::fopen(strPath.c_str(), "rb");
    if (!file)
        return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file)) > 0)
        pBytes->insert(pBytes->end(), buf, buf + n);
    const bool bOk = !std::ferror(file);
    std::fclose(file);
    return bOk;
}

bool Seed(const char* pszTarget, const std::string& strName, const Bytes& bytes) {
    const std::string strDir = g_strOut + "/" + pszTarget;
    mkdir(strDir.c_str(), 0755);
    std::FILE* file = std::fopen((strDir + "/" + strName).c_str(), "wb");
    if (!file || !recwriter::WriteAll(file, bytes) || std::fclose(file) != 0) {
        std::fprintf(stderr, "fuzz_seeds: cannot write %s/%s\n", strDir.c_str(), strName.c_str());
        return false;
    }
    ++g_nWritten;
    return true;
}

Bytes Head(const Bytes& bytes, size_t nMax) {
    return Bytes(bytes.begin(), bytes.begin() + long(std::min(nMax, bytes.size())));
}

// The scanner target's settings: a seed of the block sizes, and how many
// rounds the bytes are fed (below 0xC0: once, else 1 + nRounds % 64).
Bytes WithPrefix(uint32_t nPrefix, uint8_t nRounds, const Bytes& bytes) {
    Bytes out = {uint8_t(nPrefix), uint8_t(nPrefix >> 8), uint8_t(nPrefix >> 16),
                 uint8_t(nPrefix >> 24), nRounds};
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

// The header walk target's settings: its window and where its first walk stops.
Bytes WithWalk(uint16_t nWindow, uint16_t nSplit, const Bytes& bytes) {
    Bytes out = {uint8_t(nWindow), uint8_t(nWindow >> 8), uint8_t(nSplit), uint8_t(nSplit >> 8)};
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

// The chunks of one kind in file order, each whole with its header.
std::vector<Bytes> Chunks(const Bytes& bytes, int nKind) {
    std::vector<Bytes> chunks;
    const int nEnd = int(bytes.size());
    int nPos = 0;
    while (true) {
        const int nTag = FindChunkTag(bytes.data(), nPos, nEnd, nullptr);
        if (nTag < 0)
            break;
        int nSize = 0;
        const ChunkVerdict verdict = JudgeChunk(bytes.data() + nTag, nEnd - nTag, &nSize);
        if (verdict == ChunkVerdict::Partial)
            break;
        const int nThisKind = KindOfTag(bytes.data() + nTag);
        if (verdict == ChunkVerdict::Whole && (nThisKind & nKind))
            chunks.emplace_back(bytes.begin() + nTag, bytes.begin() + nTag + nSize);
        nPos = nTag + nSize;
    }
    return chunks;
}

Bytes Join(const std::vector<Bytes>& chunks, size_t nFirst, size_t nCount) {
    Bytes out;
    for (size_t i = nFirst; i < std::min(chunks.size(), nFirst + nCount); ++i)
        out.insert(out.end(), chunks[i].begin(), chunks[i].end());
    return out;
}

// A small recording of every record kind with the damage the readers must
// take: zeros before the first chunk, a false header, a stream-1 chunk, a
// time stamp going back, a cut-off last chunk.
Bytes Fixture() {
    Bytes out(600, 0);
    const uint8_t body[200] = {0, 0, 0, 1, 0x67, 0x42, 0, 0x1e};
    uint8_t sound[160];
    std::memset(sound, 0xD5, sizeof sound);
    recwriter::AppendKeyMarker(out, 1000000);
    recwriter::AppendVideo(out, body, sizeof body, 1000000);
    recwriter::AppendAudio(out, sound, sizeof sound);
    // A video header whose sizes add up to 512001 bytes: a false match.
    const uint8_t falseHeader[16] = {'0', '0', 'd', 'c', 'H', '2', '6', '4', 0xE9, 0xCF, 0x07};
    out.insert(out.end(), falseHeader, falseHeader + sizeof falseHeader);
    recwriter::AppendVideo(out, body, 100, 1040000, 1);
    recwriter::AppendAudio(out, sound, sizeof sound, '@', 1);
    recwriter::AppendKeyMarker(out, 1080000, false);
    for (int i = 0; i < 20; ++i)
        recwriter::AppendVideo(out, body, sizeof body, 1080000 + 40000 * (i % 7));
    recwriter::AppendVideo(out, body, sizeof body, 9000000000LL);
    out.resize(out.size() - 50);
    return out;
}

// Frames with these stamps, a key marker before every other one and sound
// between them: stamps at the 64-bit limits, whose sums and differences
// do not fit.
Bytes AtLimits(const std::vector<int64_t>& stamps) {
    Bytes out;
    const uint8_t body[600] = {0, 0, 0, 1, 0x65, 0x88};
    uint8_t sound[160];
    std::memset(sound, 0xD5, sizeof sound);
    for (size_t i = 0; i < stamps.size(); ++i) {
        if (i % 2 == 0)
            recwriter::AppendKeyMarker(out, stamps[i]);
        recwriter::AppendVideo(out, body, sizeof body, stamps[i]);
        recwriter::AppendAudio(out, sound, sizeof sound);
    }
    return out;
}

bool Write(const std::string& strData, const std::vector<std::string>& recordings) {
    bool bOk = true;
    const Bytes fixture = Fixture();
    bOk &= Seed("scanner", "fixture", WithPrefix(0x12345, 0, fixture));
    bOk &= Seed("scanner", "fixture-rounds", WithPrefix(0x777, 0xFF, fixture));
    // A video chunk of almost the largest size, fed until the assembly
    // buffer overflows.
    Bytes large;
    const Bytes body(9000, 0x5A);
    recwriter::AppendVideo(large, body.data(), uint32_t(body.size()), 2000000);
    large[8] = 0xA8; // length 505000 (0x07B4A8): the chunk needs many blocks
    large[9] = 0xB4;
    large[10] = 0x07;
    bOk &= Seed("scanner", "large-chunk", WithPrefix(0x999, 0xFF, large));
    bOk &= Seed("header_walk", "fixture", WithWalk(65, 300, fixture));
    bOk &= Seed("file_index", "fixture", fixture);
    bOk &= Seed("kavinfo", "fixture", fixture);
    bOk &= Seed("export", "fixture", fixture);
    bOk &= Seed("kavmux", "fixture", fixture);
    bOk &= Seed("decoder", "fixture", Join(Chunks(fixture, TAG_VIDEO0), 0, 3));
    bOk &= Seed("sound", "fixture", Join(Chunks(fixture, TAG_AUDIO), 0, 2));

    constexpr int64_t kLowest = std::numeric_limits<int64_t>::min();
    constexpr int64_t kHighest = std::numeric_limits<int64_t>::max();
    const struct {
        const char* name;
        Bytes bytes;
    } limits[] = {
        {"lowest",
         AtLimits({kLowest, kLowest + 1, kLowest + 40000, kLowest + 80000, kLowest + 120000,
                   kLowest + 160000, kLowest + 200000, kLowest + 240000})},
        {"highest",
         AtLimits({kHighest - 240000, kHighest - 200000, kHighest - 160000, kHighest - 120000,
                   kHighest - 80000, kHighest - 40000, kHighest - 1, kHighest})},
        {"both", AtLimits({kLowest, kHighest, kLowest, kHighest, 0, kHighest, kLowest, -1})},
    };
    for (const auto& limit : limits) {
        const std::string strName = std::string("limits-") + limit.name;
        bOk &= Seed("scanner", strName, WithPrefix(0x2345, 0, limit.bytes));
        bOk &= Seed("file_index", strName, limit.bytes);
        bOk &= Seed("header_walk", strName, WithWalk(0, 999, limit.bytes));
        bOk &= Seed("kavinfo", strName, limit.bytes);
        bOk &= Seed("export", strName, limit.bytes);
        bOk &= Seed("kavmux", strName, limit.bytes);
        bOk &= Seed("decoder", strName, Join(Chunks(limit.bytes, TAG_VIDEO0), 0, 3));
    }

    for (size_t r = 0; r < recordings.size(); ++r) {
        Bytes bytes;
        if (!ReadAll(recordings[r], &bytes)) {
            std::fprintf(stderr, "fuzz_seeds: cannot read %s\n", recordings[r].c_str());
            return false;
        }
        const std::string strTag = "rec" + std::to_string(r);
        bOk &= Seed("scanner", strTag, WithPrefix(uint32_t(r) * 7919u, 0, Head(bytes, 1 << 16)));
        bOk &= Seed("file_index", strTag, Head(bytes, 1 << 16));
        bOk &=
            Seed("header_walk", strTag, WithWalk(uint16_t(1000 + r), 20000, Head(bytes, 1 << 16)));
        bOk &= Seed("header_walk", strTag + "-window", WithWalk(0, 7777, Head(bytes, 1 << 16)));
        bOk &= Seed("file_index", strTag + "-cut", Head(bytes, 5000 + r * 333));
        bOk &= Seed("kavinfo", strTag, Head(bytes, 1 << 16));
        bOk &= Seed("export", strTag, Head(bytes, 1 << 16));
        bOk &= Seed("kavmux", strTag, Head(bytes, 1 << 16));
        const std::vector<Bytes> video = Chunks(bytes, TAG_VIDEO0 | TAG_VIDEO1);
        const std::vector<Bytes> audio = Chunks(bytes, TAG_AUDIO);
        bOk &= Seed("decoder", strTag + "-first", Join(video, 0, 1));
        bOk &= Seed("decoder", strTag + "-run", Join(video, 0, 4));
        if (video.size() > 5)
            bOk &= Seed("decoder", strTag + "-later", Join(video, 5, 1));
        bOk &= Seed("sound", strTag + "-one", Join(audio, 0, 1));
        bOk &= Seed("sound", strTag + "-run", Join(audio, 0, 5));
    }

    // On-screen text: show, corner, width, height, pitch padding, text.
    const char* const kTexts[] = {"12:30:00", "\xC9\xE3\xCF\xF1\xBB\xFA 01", "0123456789abcdefg",
                                  "\xA1", "\xF7\xFE\xA1\xA1\xB0"};
    for (size_t i = 0; i < std::size(kTexts); ++i) {
        Bytes osd = {1, uint8_t(i % 4), 0, 0, 0, uint8_t(40 + 50 * i), uint8_t(8 + 30 * i), 6};
        osd.insert(osd.end(), kTexts[i], kTexts[i] + std::strlen(kTexts[i]));
        bOk &= Seed("osd", "text" + std::to_string(i), osd);
    }

    Bytes config;
    if (!ReadAll(strData + "/data/sysopn", &config)) {
        std::fprintf(stderr, "fuzz_seeds: cannot read %s/data/sysopn\n", strData.c_str());
        return false;
    }
    for (const char* pszCode : {"engl", "chnsm"}) {
        Bytes language;
        if (!ReadAll(strData + "/Lang/kavlite/" + pszCode, &language)) {
            std::fprintf(stderr, "fuzz_seeds: cannot read language file %s\n", pszCode);
            return false;
        }
        Bytes profile = {uint8_t(config.size()), uint8_t(config.size() >> 8)};
        profile.insert(profile.end(), config.begin(), config.end());
        profile.insert(profile.end(), language.begin(), language.end());
        bOk &= Seed("profile", pszCode, profile);
    }
    return bOk;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: fuzz_seeds OUTDIR DATADIR RECORDING...\n");
        return 2;
    }
    g_strOut = argv[1];
    mkdir(g_strOut.c_str(), 0755);
    const std::vector<std::string> recordings(argv + 3, argv + argc);
    if (!Write(argv[2], recordings))
        return 1;
    std::printf("fuzz_seeds: %d seeds in %s\n", g_nWritten, g_strOut.c_str());
    return 0;
}
