#include "stream/reader_span.h"
#include "stream/shown_start.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Pass {
    int64_t llCur;  // the stamp on screen as the pass sees it
    int64_t llSpan; // its span, as the render thread paces it
    int64_t llWait; // what the reader waits
};

struct SpanCase {
    const char* name;
    std::vector<Pass> passes;
};

void PrintTo(const SpanCase& c, std::ostream* os) {
    *os << c.name;
}

class ReaderSpanTest : public ::testing::TestWithParam<SpanCase> {};

TEST_P(ReaderSpanTest, WaitsNoLongerThanTheSpanBefore) {
    CReaderSpan span;
    for (const Pass& p : GetParam().passes)
        EXPECT_EQ(span.Wait(p.llCur, p.llSpan), p.llWait) << "at " << p.llCur;
}

INSTANTIATE_TEST_SUITE_P(
    Passes, ReaderSpanTest,
    ::testing::Values(
        // Frames of one rate, a pass or two per frame: their own span.
        SpanCase{"Steady", {{0, 40, 40}, {0, 40, 40}, {40, 40, 40}, {80, 40, 40}, {80, 40, 40}}},
        // A gap paced as a second: the passes before and through it keep
        // the frames' rhythm, also the late pass that still sees the last
        // frame before the gap once the gap's second is over.
        SpanCase{"Gap",
                 {{0, 40, 40}, {40, 1000, 40}, {40, 1000, 40}, {40, 1000, 40}, {5040, 40, 40}}},
        // A rate that halves for good: one short wait, then its own span.
        SpanCase{"SlowerFrames", {{0, 40, 40}, {40, 80, 40}, {120, 80, 80}, {200, 80, 80}}},
        // A faster one takes its own span at once.
        SpanCase{"FasterFrames", {{0, 40, 40}, {40, 20, 20}, {60, 20, 20}}}),
    [](const ::testing::TestParamInfo<SpanCase>& info) { return std::string(info.param.name); });

// Until a picture of the next recording shows, the played time counts from
// the first stamp of the one before; after it, or after a seek, from the
// next one's own.
TEST(ShownStart, CountsFromTheRecordingOnScreen) {
    CShownStart start;
    EXPECT_EQ(start.FirstFor(500, 100), 100);
    start.WentOn(100, 9000);
    EXPECT_EQ(start.FirstFor(2000, 9000), 100);
    start.Shown(2040);
    EXPECT_EQ(start.FirstFor(2040, 9000), 100);
    start.Shown(9000);
    EXPECT_EQ(start.FirstFor(9000, 9000), 9000);
    // A later step back before where reading began counts from its own.
    EXPECT_EQ(start.FirstFor(8000, 7000), 7000);
    start.WentOn(7000, 20000);
    start.Settle();
    EXPECT_EQ(start.FirstFor(15000, 20000), 20000);
}

} // namespace
