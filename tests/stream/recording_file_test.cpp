// Why an open recording refuses a file, for files made here.
#include "recording_writer.h"
#include "stream/recording_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using kavtest::TempDir;

namespace {

// Stream-0 video chunks of 1000-byte bodies, 40 ms apart, from `lead` zero bytes on.
std::vector<uint8_t> Recording(int frames, size_t lead = 0, int stream = 0) {
    std::vector<uint8_t> out(lead, 0);
    const std::vector<uint8_t> body(1000, 0x11);
    for (int i = 0; i < frames; ++i)
        recwriter::AppendVideo(out, body.data(), 1000, 1000000 + i * 40000, stream);
    return out;
}

std::vector<uint8_t> Noise(size_t n) {
    std::mt19937 random(7);
    std::vector<uint8_t> out(n);
    for (uint8_t& b : out)
        b = uint8_t(random());
    return out;
}

struct RefusalCase {
    const char* name;
    // Makes the file at the path.
    std::function<void(const std::string&)> make;
    ERecordingRefusal expected;
};

const long long kReach = CRecordingFile::kFirstChunkReach;

} // namespace

TEST(RecordingFile, SaysWhyItRefusesAFile) {
    const RefusalCase cases[] = {
        {"missing", [](const std::string&) {}, ERecordingRefusal::CannotOpen},
        {"folder", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); },
         ERecordingRefusal::Folder},
        {"pipe", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
         ERecordingRefusal::NotRegularFile},
        {"empty", [](const std::string& p) { kavtest::WriteFile(p, {}); },
         ERecordingRefusal::TooShort},
        // Three chunks: a whole recording, but shorter than one search block.
        {"short", [](const std::string& p) { kavtest::WriteFile(p, Recording(3)); },
         ERecordingRefusal::TooShort},
        {"noise", [](const std::string& p) { kavtest::WriteFile(p, Noise(100000)); },
         ERecordingRefusal::NoVideo},
        {"stream1", [](const std::string& p) { kavtest::WriteFile(p, Recording(50, 0, 1)); },
         ERecordingRefusal::NoVideo},
        // The first chunk's header ends just within, or one byte past, the
        // search's reach.
        {"reach",
         [](const std::string& p) {
             kavtest::WriteFile(p, Recording(20, size_t(kReach - kVideoHeaderSize)));
         },
         ERecordingRefusal::None},
        {"beyond",
         [](const std::string& p) {
             kavtest::WriteFile(p, Recording(20, size_t(kReach - kVideoHeaderSize + 1)));
         },
         ERecordingRefusal::NoVideo},
        // Any size opens: offsets are 64-bit.
        {"2GiB",
         [](const std::string& p) {
             kavtest::WriteFile(p, Recording(10));
             ASSERT_EQ(truncate(p.c_str(), off_t(0x80000000)), 0);
         },
         ERecordingRefusal::None},
        {"recording", [](const std::string& p) { kavtest::WriteFile(p, Recording(10)); },
         ERecordingRefusal::None},
    };
    TempDir dir;
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        c.make(path);
        CRecordingFile recording;
        EXPECT_EQ(recording.Open(path.c_str()), c.expected);
        EXPECT_EQ(recording.IsOpen(), c.expected == ERecordingRefusal::None);
        if (c.expected == ERecordingRefusal::CannotOpen) {
            EXPECT_EQ(recording.OpenErrno(), ENOENT);
        }
        if (c.expected == ERecordingRefusal::TooShort) {
            EXPECT_LT(recording.Size(), CRecordingFile::kMinFileSize);
        }
    }
}

TEST(RecordingFile, EachRefusalHasItsOwnText) {
    std::set<std::string> texts;
    for (ERecordingRefusal r :
         {ERecordingRefusal::None, ERecordingRefusal::AlreadyOpen, ERecordingRefusal::CannotOpen,
          ERecordingRefusal::Folder, ERecordingRefusal::NotRegularFile, ERecordingRefusal::TooShort,
          ERecordingRefusal::NoMemory, ERecordingRefusal::NoVideo})
        EXPECT_TRUE(texts.insert(RefusalText(r)).second) << RefusalText(r);
}

TEST(RecordingFile, ASecondOpenIsRefusedAndKeepsTheFirst) {
    TempDir dir;
    kavtest::WriteFile(dir.File("a"), Recording(10));
    kavtest::WriteFile(dir.File("b"), Recording(10, 5000));
    CRecordingFile recording;
    ASSERT_EQ(recording.Open(dir.File("a").c_str()), ERecordingRefusal::None);
    EXPECT_EQ(recording.Open(dir.File("b").c_str()), ERecordingRefusal::AlreadyOpen);
    EXPECT_EQ(recording.FirstChunkPos(), 0);
    EXPECT_TRUE(recording.IsOpen());
}
