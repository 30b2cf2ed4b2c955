// The interval the render thread paces each frame by, from stamps in file
// order: rising, with gaps, going back once, reordered pictures' presentation
// times, and frame rates whose intervals are no whole number of microseconds.
#include "engine/frame_interval.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// The intervals paced after each frame of a run of stamps, fed as the render
// thread feeds them: each frame is noted as it is taken, and the interval
// after it is asked with the next frame's stamp.
std::vector<int64_t> Paced(const std::vector<int64_t>& stamps) {
    CFrameInterval interval;
    std::vector<int64_t> paced;
    for (size_t i = 0; i + 1 < stamps.size(); ++i) {
        interval.Add(stamps[i]);
        paced.push_back(interval.Interval(stamps[i], stamps[i + 1]));
    }
    return paced;
}

std::vector<int64_t> Stamps(double fps, int n, int64_t llFirst = 0) {
    std::vector<int64_t> stamps;
    for (int i = 0; i < n; ++i)
        stamps.push_back(llFirst + std::llround(i * 1e6 / fps));
    return stamps;
}

struct RunCase {
    const char* name;
    std::vector<int64_t> stamps;
    std::vector<int64_t> paced;
};

class FrameIntervalRun : public ::testing::TestWithParam<RunCase> {};

constexpr int64_t kStall = CFrameInterval::kStallUs;

} // namespace

TEST_P(FrameIntervalRun, PacesEachFrameAsItsStampsSay) {
    EXPECT_EQ(Paced(GetParam().stamps), GetParam().paced);
}

INSTANTIATE_TEST_SUITE_P(
    Stamps, FrameIntervalRun,
    ::testing::Values(
        RunCase{"Rising", {0, 40000, 80000, 120000}, {40000, 40000, 40000}},
        // Frame rates whose intervals are fractions: each frame its own
        // interval, as recorded, so that nothing is lost over a run.
        RunCase{"Rising29_97fps", {0, 33367, 66733, 100100, 133467}, {33367, 33366, 33367, 33367}},
        RunCase{"Rising60fps", {0, 16667, 33333, 50000, 66667}, {16667, 16666, 16667, 16667}},
        // A gap of up to 1.5 s is waited; a longer one (the recorder was
        // off) as a second.
        RunCase{"GapOfOneAndAHalfSeconds", {0, 40000, 1540999, 1580999}, {40000, 1500999, 40000}},
        RunCase{"GapAboveOneAndAHalfSeconds", {0, 40000, 1541000, 1581000}, {40000, kStall, 40000}},
        // One step back (a recording restarted) is waited as a second; the
        // frames after it have their own pace again.
        RunCase{"OneStepBack",
                {0, 40000, 80000, 10000, 50000, 90000},
                {40000, 40000, kStall, 40000, 40000}},
        // Stamps beyond 2^32 microseconds (71 minutes) in: only the
        // difference counts, also across the wrap of the low half.
        RunCase{"AcrossTheLowHalfsWrap", {4294927296, 4294967296, 4295007296}, {40000, 40000}},
        // Presentation times of B-pyramids in file order (I0 P4 B2 b1 b3 P8
        // B6 b5 b7 ...): paced by their spacing once two steps back show
        // the order; the first frames, before that, go by their own stamps.
        RunCase{"ReorderedPresentationTimes",
                {0, 160000, 80000, 40000, 120000, 320000, 240000, 200000, 280000, 480000},
                {160000, kStall, kStall, 40000, 40000, 40000, 40000, 40000, 40000}},
        // Reordered pictures a second and more apart are not paced by
        // their spacing: it is waited as a second.
        RunCase{"ReorderedTwoSecondsApart",
                {0, 8000000, 4000000, 2000000, 6000000, 16000000},
                {kStall, kStall, kStall, kStall, kStall}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FrameInterval, RunsOfFractionalIntervalsAddUpToTheStampsSpan) {
    // An hour: truncating each interval to whole milliseconds, or taking
    // the rate's nominal interval, would be off by seconds.
    for (const double fps : {30000.0 / 1001, 60.0, 30.0, 25.0}) {
        const std::vector<int64_t> stamps = Stamps(fps, int(fps * 3600), 1700000000000000);
        int64_t sum = 0;
        for (const int64_t d : Paced(stamps))
            sum += d;
        EXPECT_EQ(sum, stamps.back() - stamps.front()) << fps;
    }
}

TEST(FrameInterval, NoNextFrameYetTakesTheLastStepBetweenFrames) {
    CFrameInterval interval;
    interval.Add(1000000);
    EXPECT_EQ(interval.Interval(1000000, 1000000), 0); // nothing to go by yet
    interval.Add(1040000);
    EXPECT_EQ(interval.Interval(1040000, 1040000), 40000);
    // A last step beyond the gap limit or backward is no pace to repeat.
    interval.Add(3000000);
    EXPECT_EQ(interval.Interval(3000000, 3000000), 0);
    interval.Add(2000000);
    EXPECT_EQ(interval.Interval(2000000, 2000000), 0);
}

TEST(FrameInterval, ResetForgetsTheOrderOfTheFramesBefore) {
    // After a seek the frames before it say nothing of the order.
    CFrameInterval interval;
    for (const int64_t t : {0, 160000, 80000, 40000, 120000})
        interval.Add(t);
    EXPECT_EQ(interval.Interval(120000, 320000), 40000);
    interval.Reset();
    interval.Add(0);
    EXPECT_EQ(interval.Interval(0, 160000), 160000);
}
