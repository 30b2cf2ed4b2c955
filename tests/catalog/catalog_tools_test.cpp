#include "recordings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace {

constexpr int64_t kSecond = 1000000;
constexpr int64_t kBase = 1798120800LL * kSecond; // 2026-12-24 14:00:00 UTC

class KavinfoCatalog : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir.File("rec/sub"));
        Make("rec/a.kav", kBase, 70);
        Make("rec/sub/b.kav", kBase + 70 * kSecond, 20);
        Make("rec/c.kav", kBase + 200 * kSecond, 10);
    }
    void Make(const std::string& name, int64_t start, double seconds) {
        kavtest::RecordingSpec spec;
        spec.name = name;
        spec.timeOffset = start;
        spec.seconds = seconds;
        spec.rate = 10;
        kavtest::MakeRecording(dir, spec);
    }
    int Kavinfo(const std::string& args, std::string* pOut) {
        pOut->clear();
        return kavtest::RunCommand("XDG_CACHE_HOME=" + kavtest::ShellQuote(dir.File("cache")) +
                                       " " + kavtest::ShellQuote(kavtest::BinDir() + "/kavinfo") +
                                       " " + args + " 2>&1",
                                   pOut);
    }
    kavtest::TempDir dir;
};

TEST_F(KavinfoCatalog, ListsChannelsRangesGapsAndHours) {
    std::string out;
    ASSERT_EQ(Kavinfo("--catalog --json " + kavtest::ShellQuote(dir.File("rec")), &out), 0) << out;
    const auto j = nlohmann::json::parse(out);
    EXPECT_EQ(j["recordings"], 3);
    ASSERT_EQ(j["channels"].size(), 1u);
    const auto& c = j["channels"][0];
    EXPECT_EQ(c["first_time"], kBase);
    EXPECT_EQ(c["last_time"], kBase + 210 * kSecond - kSecond / 10);
    ASSERT_EQ(c["gaps"].size(), 1u);
    EXPECT_EQ(c["gaps"][0]["from_time"], kBase + 90 * kSecond - kSecond / 10);
    EXPECT_EQ(c["gaps"][0]["to_time"], kBase + 200 * kSecond);
    EXPECT_EQ(c["gaps"][0]["to"], "2026-12-24 14:03:20.000000 UTC");
    // a and b meet; each covers its stamps, from its first to its last.
    EXPECT_EQ(c["recorded_us"], (699 + 199 + 99) * kSecond / 10);

    ASSERT_EQ(Kavinfo("--catalog " + kavtest::ShellQuote(dir.File("rec")), &out), 0) << out;
    EXPECT_NE(out.find("1 gaps"), std::string::npos) << out;
    EXPECT_NE(
        out.find("gap            2026-12-24 14:01:29.900000 UTC to 2026-12-24 14:03:20.000000 UTC"),
        std::string::npos)
        << out;
}

TEST_F(KavinfoCatalog, GivesEachMinutesActivityAndItsStrip) {
    std::string out;
    const std::string png = dir.File("strip.png");
    ASSERT_EQ(Kavinfo("--activity " + kavtest::ShellQuote(dir.File("rec")) + " --plot " +
                          kavtest::ShellQuote(png),
                      &out),
              0)
        << out;
    const auto j = nlohmann::json::parse(out);
    const auto& minutes = j["channels"][0]["minutes"];
    ASSERT_EQ(minutes.size(), 4u); // 14:00 to 14:03
    EXPECT_EQ(minutes[0]["minute"], "2026-12-24 14:00");
    EXPECT_GT(minutes[1]["activity"].get<double>(), 0.5);
    EXPECT_TRUE(minutes[2]["activity"].is_null()); // 14:02 is in the gap
    const std::vector<uint8_t> bytes = kavtest::ReadFile(png);
    ASSERT_GT(bytes.size(), 33u);
    EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 4), "PNG");
    EXPECT_EQ(bytes[19], 4); // IHDR width: a pixel a minute

    // A single recording is a folder of one.
    ASSERT_EQ(Kavinfo("--activity " + kavtest::ShellQuote(dir.File("rec/c.kav")), &out), 0) << out;
    EXPECT_EQ(nlohmann::json::parse(out)["channels"][0]["minutes"].size(), 1u);
}

TEST_F(KavinfoCatalog, SaysWhatIsWrong) {
    std::string out;
    EXPECT_EQ(Kavinfo("--catalog " + kavtest::ShellQuote(dir.File("missing")), &out), 1);
    EXPECT_NE(out.find("missing cannot be read"), std::string::npos) << out;
    EXPECT_EQ(Kavinfo("--activity " + kavtest::ShellQuote(dir.File("cache")), &out), 1);
    EXPECT_NE(out.find("holds no recording"), std::string::npos) << out;
    EXPECT_EQ(Kavinfo("--plot x.png " + kavtest::ShellQuote(dir.File("rec")), &out), 2);
    EXPECT_EQ(Kavinfo("--catalog --activity " + kavtest::ShellQuote(dir.File("rec")), &out), 2);
}

} // namespace
