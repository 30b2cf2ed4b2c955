// The snapshot requests between the caller's thread and the render thread:
// the folder rules of a request for the next picture, and the handshake of a
// capture of the shown picture with a real render-side thread.
#include "engine/snapshot_requests.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// The folder ServeNext hands to its save, or none when it calls nothing.
std::optional<std::string> ServedNext(CSnapshotRequests& requests) {
    std::optional<std::string> served;
    requests.ServeNext([&](const char* dir) { served = dir; });
    return served;
}

const std::string kLongest(kMaxCaptureDir, 'd');
const std::string kTooLong(kMaxCaptureDir + 1, 'd');

struct NextCase {
    const char* pszName;
    std::vector<const char*> requests; // in order; null withdraws
    std::vector<int> results;
    std::optional<std::string> served;
};

class NextPictureRequests : public ::testing::TestWithParam<NextCase> {};

TEST_P(NextPictureRequests, FollowTheFolderRules) {
    CAutoResetEvent wake;
    CSnapshotRequests requests(wake);
    std::vector<int> results;
    for (const char* dir : GetParam().requests)
        results.push_back(requests.RequestNext(dir));
    EXPECT_EQ(results, GetParam().results);
    EXPECT_EQ(ServedNext(requests), GetParam().served);
    // A request is served once.
    EXPECT_EQ(ServedNext(requests), std::nullopt);
    EXPECT_FALSE(wake.WaitFor(0)); // nothing for the render thread to wake for
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NextPictureRequests,
    ::testing::Values(NextCase{"One", {"shots"}, {1}, "shots"},
                      NextCase{"LongestFolder", {kLongest.c_str()}, {1}, kLongest},
                      NextCase{
                          "TooLongChangesNothing", {"shots", kTooLong.c_str()}, {1, 0}, "shots"},
                      NextCase{"TooLongAloneAsksNothing", {kTooLong.c_str()}, {0}, std::nullopt},
                      NextCase{"NullWithdraws", {"shots", nullptr}, {1, 1}, std::nullopt},
                      NextCase{"LaterReplaces", {"a", "b"}, {1, 1}, "b"},
                      NextCase{"NoRequest", {}, {}, std::nullopt}),
    [](const ::testing::TestParamInfo<NextCase>& info) { return info.param.pszName; });

TEST(NextPictureRequests, ARequestMadeWhileSavingIsKeptForTheNextPicture) {
    CAutoResetEvent wake;
    CSnapshotRequests requests(wake);
    ASSERT_EQ(requests.RequestNext("first"), 1);
    requests.ServeNext([&](const char*) { EXPECT_EQ(requests.RequestNext("second"), 1); });
    EXPECT_EQ(ServedNext(requests), "second");
}

// The render side as the render thread runs it: each time it is woken it
// looks for a request between two steps, until it has served one with the
// given save result.
std::thread ServeOneCapture(CAutoResetEvent& wake, CSnapshotRequests& requests, int nResult,
                            std::string* pServedDir) {
    return std::thread([&wake, &requests, nResult, pServedDir] {
        for (bool served = false; !served;) {
            wake.Wait();
            requests.ServeShown([&](const char* dir) {
                served = true;
                *pServedDir = dir;
                return nResult;
            });
        }
    });
}

class ShownCapture : public ::testing::TestWithParam<int> {};

TEST_P(ShownCapture, TheCallerGetsTheSavesResult) {
    CAutoResetEvent wake;
    CSnapshotRequests requests(wake);
    requests.Open();
    std::string served;
    std::thread render = ServeOneCapture(wake, requests, GetParam(), &served);
    EXPECT_EQ(requests.CaptureShown("shown", 60000), GetParam());
    render.join();
    EXPECT_EQ(served, "shown");
}

INSTANTIATE_TEST_SUITE_P(Results, ShownCapture, ::testing::Values(0, 1));

TEST(ShownCapture, WithdrawsARequestForTheNextPicture) {
    CAutoResetEvent wake;
    CSnapshotRequests requests(wake);
    requests.Open();
    ASSERT_EQ(requests.RequestNext("next"), 1);
    std::string served;
    std::thread render = ServeOneCapture(wake, requests, 1, &served);
    EXPECT_EQ(requests.CaptureShown("shown", 60000), 1);
    render.join();
    EXPECT_EQ(ServedNext(requests), std::nullopt);
}

TEST(ShownCapture, RefusesABadFolderWithoutAsking) {
    CAutoResetEvent wake;
    CSnapshotRequests requests(wake);
    requests.Open();
    EXPECT_EQ(requests.CaptureShown(nullptr, 60000), 0);
    EXPECT_EQ(requests.CaptureShown(kTooLong.c_str(), 60000), 0);
    EXPECT_FALSE(wake.WaitFor(0));
    bool called = false;
    requests.ServeShown([&](const char*) { return int(called = true); });
    EXPECT_FALSE(called);
}

TEST(ShownCapture, ARequestNotTakenInTimeIsWithdrawn) {
    CAutoResetEvent wake;
    CSnapshotRequests requests(wake);
    requests.Open();
    EXPECT_EQ(requests.CaptureShown("shown", 0), 0);
    EXPECT_TRUE(wake.WaitFor(0)); // the render thread was woken for it
    bool called = false;
    requests.ServeShown([&](const char*) { return int(called = true); });
    EXPECT_FALSE(called);
}

// A stop ends the wait at once, and later captures fail until serving opens
// again.
TEST(ShownCapture, ClosingAnswersAWaitingCallerWithFailure) {
    CAutoResetEvent wake;
    CSnapshotRequests requests(wake);
    requests.Open();
    int result = -1;
    std::thread caller([&] { result = requests.CaptureShown("shown", 600000); });
    wake.Wait(); // the request is in place
    requests.Close();
    caller.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(requests.CaptureShown("shown", 600000), 0);

    requests.Open();
    std::string served;
    std::thread render = ServeOneCapture(wake, requests, 1, &served);
    EXPECT_EQ(requests.CaptureShown("again", 60000), 1);
    render.join();
    EXPECT_EQ(served, "again");
}

} // namespace
