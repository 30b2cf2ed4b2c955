#include "recordings.h"
#include "strict_records.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr int64_t kSecond = 1000000;
constexpr int64_t kBase = 1798120800LL * kSecond; // 2026-12-24 14:00:00 UTC

// A folder of one channel: a from 14:00:00 for 20 s, b from 14:00:20 for 20 s,
// b's copy, and c from 14:01:00 for 10 s after a gap.
class FolderExport : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir.File("rec"));
        a = Make("rec/a.kav", 0, 20);
        b = Make("rec/b.kav", 20, 20);
        std::filesystem::copy_file(dir.File("rec/b.kav"), dir.File("rec/b-again.kav"));
        c = Make("rec/c.kav", 60, 10);
    }
    std::vector<kavtest::Record> Make(const std::string& name, int seconds, int length) {
        kavtest::RecordingSpec spec;
        spec.name = name;
        spec.timeOffset = kBase + seconds * kSecond;
        spec.seconds = length;
        spec.rate = 10;
        spec.keyint = 10;
        return kavtest::ParseStrict(kavtest::ReadFile(kavtest::MakeRecording(dir, spec)));
    }
    int Run(const std::string& args, std::string* pOut) {
        pOut->clear();
        return kavtest::RunCommand(
            "TZ=UTC XDG_CACHE_HOME=" + kavtest::ShellQuote(dir.File("cache")) + " " +
                kavtest::ShellQuote(kavtest::BinDir() + "/kavexport") + " " + args + " 2>&1",
            pOut);
    }
    int Frames(const std::string& path) {
        std::string out;
        kavtest::RunCommand("ffprobe -v error -count_frames -select_streams v -show_entries "
                            "stream=nb_read_frames -of csv=p=0 " +
                                kavtest::ShellQuote(path),
                            &out);
        return std::stoi(out);
    }
    kavtest::TempDir dir;
    std::vector<kavtest::Record> a, b, c;
};

// From 14:00:15 (a key frame) to 14:01:05: the rest of a, b once, and c's
// first half, every frame once.
TEST_F(FolderExport, JoinsTheChannelsRecordingsByWallClockTime) {
    std::string out;
    const std::string mp4 = dir.File("out.mp4");
    ASSERT_EQ(Run(kavtest::ShellQuote(dir.File("rec")) +
                      " --from 14:00:15 --to '2026-12-24 14:01:05' " + kavtest::ShellQuote(mp4),
                  &out),
              0)
        << out;
    EXPECT_NE(out.find("3 recordings joined, 2026-12-24 14:00:15.000000 UTC to 2026-12-24 "
                       "14:01:05.000000 UTC"),
              std::string::npos)
        << out;
    EXPECT_EQ(Frames(mp4), 50 + 200 + 51);
}

TEST_F(FolderExport, TheManifestProvesTheExportAndItsSources) {
    std::string out;
    const std::string mp4 = dir.File("out.mkv");
    ASSERT_EQ(Run(kavtest::ShellQuote(dir.File("rec")) +
                      " --from 14:00:25 --to 14:01:02 --manifest " + kavtest::ShellQuote(mp4),
                  &out),
              0)
        << out;
    std::ifstream in(mp4 + ".json");
    const auto manifest = nlohmann::json::parse(in);
    ASSERT_EQ(manifest["sources"].size(), 2u);
    EXPECT_EQ(manifest["wall_clock"]["from_time"], kBase + 25 * kSecond);
    EXPECT_EQ(manifest["wall_clock"]["to_time"], kBase + 62 * kSecond);
    EXPECT_EQ(manifest["output"]["file"], "out.mkv");
    ASSERT_EQ(Run("--verify " + kavtest::ShellQuote(mp4), &out), 0) << out;

    // A recording that grew since keeps the bytes used: still proven.
    const std::string used = manifest["sources"][1]["file"];
    std::vector<uint8_t> bytes = kavtest::ReadFile(used);
    bytes.insert(bytes.end(), 1000, 0);
    kavtest::WriteFile(used, bytes);
    ASSERT_EQ(Run("--verify " + kavtest::ShellQuote(mp4), &out), 0) << out;
    EXPECT_NE(out.find("the file changed elsewhere"), std::string::npos) << out;

    // One byte of the footage used, or of the output, changed: refuted.
    const int64_t begin = manifest["sources"][1]["range"]["begin"];
    bytes[size_t(begin) + 100] ^= 1;
    kavtest::WriteFile(used, bytes);
    EXPECT_EQ(Run("--verify " + kavtest::ShellQuote(mp4), &out), 1) << out;
    EXPECT_NE(out.find("DIFFERS   " + used), std::string::npos) << out;
    bytes[size_t(begin) + 100] ^= 1;
    kavtest::WriteFile(used, bytes);
    std::vector<uint8_t> exported = kavtest::ReadFile(mp4);
    exported[exported.size() / 2] ^= 1;
    kavtest::WriteFile(mp4, exported);
    EXPECT_EQ(Run("--verify " + kavtest::ShellQuote(mp4), &out), 1) << out;
    EXPECT_NE(out.find("DIFFERS   " + mp4), std::string::npos) << out;

    // Sources not at hand are said to be so; the output alone still checks.
    exported[exported.size() / 2] ^= 1;
    kavtest::WriteFile(mp4, exported);
    std::filesystem::remove_all(dir.File("rec"));
    EXPECT_EQ(Run("--verify " + kavtest::ShellQuote(mp4), &out), 0) << out;
    EXPECT_NE(out.find("not here"), std::string::npos) << out;
}

// A single recording's export has its manifest too.
TEST_F(FolderExport, ARecordingsExportHasAManifest) {
    std::string out;
    const std::string mp4 = dir.File("a.mp4");
    ASSERT_EQ(Run(kavtest::ShellQuote(dir.File("rec/a.kav")) + " --from 5 --manifest " +
                      kavtest::ShellQuote(mp4),
                  &out),
              0)
        << out;
    EXPECT_EQ(Run("--verify " + kavtest::ShellQuote(mp4), &out), 0) << out;
    std::ifstream in(mp4 + ".json");
    const auto manifest = nlohmann::json::parse(in);
    EXPECT_EQ(manifest["sources"][0]["range"]["begin"], 0);
    EXPECT_EQ(manifest["wall_clock"]["from_time"], kBase + 5 * kSecond);
}

// A manifest damaged or edited by hand is refused with its reason: no
// member of the wrong type is believed, and a source that is no file (which
// would never end) is not read.
TEST_F(FolderExport, ADamagedManifestIsRefused) {
    std::string out;
    const std::string mkv = dir.File("a.mkv");
    ASSERT_EQ(
        Run(kavtest::ShellQuote(dir.File("rec/a.kav")) + " --manifest " + kavtest::ShellQuote(mkv),
            &out),
        0)
        << out;
    std::ifstream in(mkv + ".json");
    const nlohmann::json good = nlohmann::json::parse(in);
    using Edit = void (*)(nlohmann::json&);
    const struct {
        const char* what;
        Edit edit;
        const char* said;
    } cases[] = {
        {"kind of another type", [](nlohmann::json& m) { m["manifest"] = 1; },
         "is no export manifest"},
        {"output no object", [](nlohmann::json& m) { m["output"] = nlohmann::json::array(); },
         "names no output"},
        {"output hash a number", [](nlohmann::json& m) { m["output"]["sha256"] = 7; },
         "names no output"},
        {"output size negative", [](nlohmann::json& m) { m["output"]["size"] = -1; },
         "names no output"},
        {"sources no list", [](nlohmann::json& m) { m["sources"] = "a.kav"; }, "lists no sources"},
        {"range backwards",
         [](nlohmann::json& m) {
             m["sources"][0]["range"]["begin"] = 10;
             m["sources"][0]["range"]["end"] = 9;
         },
         "a source entry of the manifest is damaged"},
        {"range begin a text", [](nlohmann::json& m) { m["sources"][0]["range"]["begin"] = "0"; },
         "a source entry of the manifest is damaged"},
        {"source a device", [](nlohmann::json& m) { m["sources"][0]["file"] = "/dev/zero"; },
         "/dev/zero cannot be read"},
    };
    for (const auto& c : cases) {
        nlohmann::json m = good;
        c.edit(m);
        std::ofstream(mkv + ".json", std::ios::trunc) << m.dump(2);
        EXPECT_EQ(Run("--verify " + kavtest::ShellQuote(mkv), &out), 1) << c.what << ": " << out;
        EXPECT_NE(out.find(c.said), std::string::npos) << c.what << ": " << out;
    }
    std::ofstream(mkv + ".json", std::ios::trunc) << good.dump(2);
    EXPECT_EQ(Run("--verify " + kavtest::ShellQuote(mkv), &out), 0) << out;
}

TEST_F(FolderExport, SaysWhatIsWrong) {
    std::string out;
    const std::string rec = kavtest::ShellQuote(dir.File("rec"));
    const std::string mp4 = kavtest::ShellQuote(dir.File("x.mp4"));
    EXPECT_EQ(Run(rec + " --from 14:00:42 --to 14:00:58 " + mp4, &out), 1) << out;
    EXPECT_NE(out.find("has no recording from"), std::string::npos) << out;
    EXPECT_EQ(Run(rec + " --channel 5 " + mp4, &out), 1) << out;
    EXPECT_NE(out.find("has no channel 5; its channels are 0"), std::string::npos) << out;
    EXPECT_EQ(Run(rec + " --from yesterday-ish " + mp4, &out), 2) << out;
    EXPECT_EQ(Run(rec + " --from 14:01 --to 14:00 " + mp4, &out), 2) << out;
    EXPECT_EQ(Run(kavtest::ShellQuote(dir.File("rec/a.kav")) + " --channel 0 " + mp4, &out), 2)
        << out;
    EXPECT_EQ(Run("--verify " + mp4, &out), 1) << out;
    EXPECT_NE(out.find("x.mp4.json"), std::string::npos) << out;
    kavtest::WriteFile(dir.File("x.mp4.json"), {'{', '}'});
    EXPECT_EQ(Run("--verify " + mp4, &out), 1) << out;
    EXPECT_NE(out.find("is no export manifest"), std::string::npos) << out;
}

} // namespace
