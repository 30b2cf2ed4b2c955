// The interval the render thread paces each frame by, from stamps in file
// order: rising, with gaps, going back once, frame rates whose intervals are
// no whole number of microseconds, and reordered pictures of every B-frame
// pattern stamped in either order, paced as a render loop over a decoder that
// holds pictures back would pace them.
#include "engine/frame_interval.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The intervals paced after each frame of a run of stamps, fed as the render
// thread feeds them: each frame is noted as it is taken, and the interval
// after it is asked with the next frame's stamp.
std::vector<int64_t> Paced(const std::vector<int64_t>& stamps) {
    CFrameInterval interval;
    std::vector<int64_t> paced;
    for (size_t i = 0; i + 1 < stamps.size(); ++i) {
        interval.Add(stamps[i], SPictureOrder{});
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
        RunCase{"AcrossTheLowHalfsWrap", {4294927296, 4294967296, 4295007296}, {40000, 40000}}),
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
    interval.Add(1000000, SPictureOrder{});
    EXPECT_EQ(interval.Interval(1000000, 1000000), 0); // nothing to go by yet
    interval.Add(1040000, SPictureOrder{});
    EXPECT_EQ(interval.Interval(1040000, 1040000), 40000);
    // A last step beyond the gap limit or backward is no pace to repeat.
    interval.Add(3000000, SPictureOrder{});
    EXPECT_EQ(interval.Interval(3000000, 3000000), 0);
    interval.Add(2000000, SPictureOrder{});
    EXPECT_EQ(interval.Interval(2000000, 2000000), 0);
}

namespace {

// A frame of a reordered stream, in file order.
struct SFrame {
    int64_t llStamp;
    SPictureOrder order;
};

// The frames of a stream given in presentation order, one letter a picture:
// I an IDR picture, i another intra picture (its group open: the B-frames
// shown before it are decoded after it), P a picture predicted from before, B
// a bidirectional one. Each anchor (I, i, P) is decoded before the B-frames
// shown just before it; with a pyramid the middle B-frame of a run goes first
// as their reference. Order counts go up by two a picture from each IDR
// picture. Stamps are the presentation times, or the decode times when
// decodeStamps.
std::vector<SFrame> Frames(const std::string& shown, bool pyramid, bool decodeStamps, double fps,
                           int depth, int64_t llFirst = 0) {
    std::vector<int> order; // shown index of each frame in file order
    std::vector<int> run;
    for (int k = 0; k < int(shown.size()); ++k) {
        if (shown[size_t(k)] == 'B') {
            run.push_back(k);
            continue;
        }
        order.push_back(k);
        if (pyramid && run.size() >= 2) {
            const int middle = run[run.size() / 2];
            order.push_back(middle);
            for (const int b : run)
                if (b != middle)
                    order.push_back(b);
        } else {
            order.insert(order.end(), run.begin(), run.end());
        }
        run.clear();
    }
    std::vector<int> idrAt(shown.size()); // shown index of the IDR picture each counts from
    for (int k = 0, idr = 0; k < int(shown.size()); ++k)
        idrAt[size_t(k)] = idr = shown[size_t(k)] == 'I' ? k : idr;
    const auto stamp = [&](int n) { return llFirst + std::llround(n * 1e6 / fps); };
    std::vector<SFrame> frames;
    for (size_t n = 0; n < order.size(); ++n) {
        const int k = order[n];
        SPictureOrder o{true, 2 * (k - idrAt[size_t(k)]), shown[size_t(k)] == 'I', depth};
        frames.push_back({stamp(decodeStamps ? int(n) : k), o});
    }
    return frames;
}

std::string Repeat(const std::string& group, int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += group;
    return s;
}

// The intervals waited between the pictures shown, paced as the render loop
// paces them: the decoder gives its first picture once `delay` frames more
// than the first have gone in and then one picture a frame, and the rest
// once the frames have run out; before each tick the loop asks the interval
// with the stamp of the frame taken last and of the one waiting next.
std::vector<int64_t> Waited(const std::vector<SFrame>& frames, int delay) {
    CFrameInterval interval;
    size_t taken = 0;
    int64_t cur = 0;
    const auto take = [&] {
        interval.Add(frames[taken].llStamp, frames[taken].order);
        cur = frames[taken++].llStamp;
    };
    while (taken < frames.size() && int(taken) <= delay)
        take();
    std::vector<int64_t> waited;
    for (size_t shown = 1; shown < frames.size(); ++shown) {
        waited.push_back(
            interval.Interval(cur, taken < frames.size() ? frames[taken].llStamp : cur));
        if (taken < frames.size())
            take();
        interval.Ticked(waited.back());
    }
    return waited;
}

struct ReorderCase {
    const char* name;
    std::string shown;
    bool pyramid;
    int depth; // as the stream's parameter sets give it
    int delay; // pictures the decoder holds back
};

class FrameIntervalReordered
    : public ::testing::TestWithParam<std::tuple<ReorderCase, bool /*decodeStamps*/>> {};

} // namespace

// Every picture waits the stamps' interval, from the first one on: no
// interval is longer, none is made up later, and so the whole run takes as
// long as its stamps span.
TEST_P(FrameIntervalReordered, EveryPictureWaitsTheStampsInterval) {
    const auto& [c, decodeStamps] = GetParam();
    const std::vector<SFrame> frames = Frames(c.shown, c.pyramid, decodeStamps, 25, c.depth);
    const std::vector<int64_t> waited = Waited(frames, c.delay);
    EXPECT_EQ(waited, std::vector<int64_t>(frames.size() - 1, 40000));
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, FrameIntervalReordered,
    ::testing::Combine(
        ::testing::Values(
            // Two B-frames between every two anchors, closed groups.
            ReorderCase{"FixedB", Repeat("IBBPBBPBBPBBPBBP", 4), false, 1, 1},
            // B-frames where the encoder found them worth it, here clustered
            // at the start of each group.
            ReorderCase{"ClusteredAtGroupStarts", Repeat("IBBPBPPPPPPPPPPP", 4), false, 1, 1},
            ReorderCase{"Adaptive", Repeat("IPBBPBPPBBBPBPPP", 4), false, 1, 1},
            // B-frames as references of other B-frames.
            ReorderCase{"Pyramid", Repeat("IBBBPBBPBBBPBBBP", 4), true, 2, 2},
            // Open groups: the B-frames before each intra picture are
            // decoded after it.
            ReorderCase{"OpenGroups", "I" + Repeat("BBPBBPBBPBBPBBi", 4) + "BBP", true, 2, 2},
            // No reorder depth in the parameter sets: the level's picture
            // buffer size stands for it; the decoder holds back what the
            // pictures need.
            ReorderCase{"DepthFromTheLevel", Repeat("IBBBPBBPBBBPBBBP", 4), true, 16, 2},
            // A decoder that holds back more than it must.
            ReorderCase{"DecoderHoldsBackMore", Repeat("IBBPBBPBBPBBPBBP", 4), false, 1, 4}),
        ::testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) ? "_DecodeStamps" : "_PresentationStamps");
    });

TEST(FrameInterval, ReorderedRunsOfFractionalIntervalsAddUpToTheStampsSpan) {
    for (const bool decodeStamps : {false, true}) {
        const std::vector<SFrame> frames = Frames(Repeat("IBBBPBBPBBBPBBBPBBBPBBBPBBBPBBBP", 3600),
                                                  true, decodeStamps, 30000.0 / 1001, 2);
        const std::vector<int64_t> waited = Waited(frames, 2);
        int64_t sum = 0;
        for (const int64_t d : waited) {
            sum += d;
            // A guess of the whole microseconds to come is made up at once.
            EXPECT_NEAR(double(d), 1001e6 / 30000, 2) << decodeStamps;
        }
        // The last picture's stamp, in either order, is the largest.
        EXPECT_EQ(sum, std::llround((frames.size() - 1) * 1001e6 / 30000)) << decodeStamps;
    }
}

TEST(FrameInterval, ReorderedGapsAndStepsBackAreWaitedOnceAsAStall) {
    // A recording restarted (stamps back to 0) and one that paused for five
    // seconds, each at an IDR picture: one stall each, the pace around it
    // as recorded.
    const std::string group = Repeat("IBBPBBPBBPBBPBBP", 2);
    for (const int64_t jump : {-1280000, 5000000}) {
        std::vector<SFrame> frames = Frames(group, false, false, 25, 1, 2000000);
        for (SFrame f : Frames(group, false, false, 25, 1, 2000000 + 1280000 + jump))
            frames.push_back(f);
        const std::vector<int64_t> waited = Waited(frames, 1);
        std::vector<int64_t> want(frames.size() - 1, 40000);
        want[group.size() - 1] = CFrameInterval::kStallUs;
        EXPECT_EQ(waited, want) << jump;
    }
}

TEST(FrameInterval, ResetForgetsTheOrderOfTheFramesBefore) {
    // After a seek the frames before it say nothing of the pace: the first
    // picture after it waits no gap from the pictures before.
    const std::vector<SFrame> before = Frames("IBBPBBP", false, false, 25, 1);
    const std::vector<SFrame> after = Frames("IBBPBBP", false, false, 25, 1, 9000000);
    CFrameInterval interval;
    for (const SFrame& f : before)
        interval.Add(f.llStamp, f.order);
    interval.Reset();
    for (size_t n = 0; n < 3; ++n)
        interval.Add(after[n].llStamp, after[n].order);
    EXPECT_EQ(interval.Interval(after[2].llStamp, after[3].llStamp), 40000);
}
