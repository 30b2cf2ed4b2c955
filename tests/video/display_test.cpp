// gtest goes first: Xlib defines None, which gtest uses as a name.
#include <gtest/gtest.h>

#include "base/alloc.h"
#include "video/color_tables.h"
#include "video/display.h"
#include "xvfb.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using kavtest::RgbImage;
using kavtest::TestWindow;
using kavtest::Xvfb;

struct Yuv {
    uint8_t y, u, v;
};

// Four bars on the top half, the same four in reverse order on the bottom half,
// so that a mirrored, flipped or shifted picture shows.
const Yuv kBars[4] = {{235, 128, 128}, {81, 90, 240}, {145, 54, 34}, {41, 240, 110}};

struct Rgb {
    int r, g, b;
};

Rgb ToRgb(const Yuv& c) {
    const double y = 1.16438 * (c.y - 16), u = c.u - 128.0, v = c.v - 128.0;
    auto clamp = [](double d) { return static_cast<int>(std::lround(std::clamp(d, 0.0, 255.0))); };
    return {clamp(y + 1.59602 * v), clamp(y - 0.81297 * v - 0.39177 * u), clamp(y + 2.01723 * u)};
}

int CellColour(int nColumn, int nBand) {
    return nBand == 0 ? nColumn : 3 - nColumn;
}

std::vector<uint8_t> MakeBars(int nWidth, int nHeight) {
    std::vector<uint8_t> picture(static_cast<size_t>(2) * nWidth * nHeight);
    for (int y = 0; y < nHeight; ++y)
        for (int x = 0; x < nWidth; ++x) {
            const Yuv& c = kBars[CellColour(x * 4 / nWidth, y * 2 / nHeight)];
            uint8_t* p = &picture[(static_cast<size_t>(y) * nWidth + x) * 2];
            p[0] = (x & 1) ? c.v : c.u;
            p[1] = c.y;
        }
    return picture;
}

std::vector<uint8_t> MakeSolid(int nWidth, int nHeight, const Yuv& c) {
    std::vector<uint8_t> picture(static_cast<size_t>(2) * nWidth * nHeight);
    for (size_t i = 0; i < picture.size(); i += 4) {
        picture[i] = c.u;
        picture[i + 1] = c.y;
        picture[i + 2] = c.v;
        picture[i + 3] = c.y;
    }
    return picture;
}

// The tolerance covers 5:6:5 steps and the dithering of 16-bit screens.
constexpr int kTolerance = 24;

::testing::AssertionResult Near(const RgbImage& shot, int x, int y, const Rgb& want) {
    const uint8_t* p = shot.At(x, y);
    if (std::abs(p[0] - want.r) <= kTolerance && std::abs(p[1] - want.g) <= kTolerance &&
        std::abs(p[2] - want.b) <= kTolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "pixel (" << x << ", " << y << ") is " << int(p[0]) << "," << int(p[1]) << ","
           << int(p[2]) << ", want " << want.r << "," << want.g << "," << want.b;
}

// The bars fill the window less nInset pixels on every side, and the inset
// shows black.
void ExpectBars(const RgbImage& shot, int nInset) {
    ASSERT_GT(shot.nWidth, 2 * nInset + 16);
    const int nW = shot.nWidth - 2 * nInset, nH = shot.nHeight - 2 * nInset;
    for (int nBand = 0; nBand < 2; ++nBand)
        for (int nColumn = 0; nColumn < 4; ++nColumn) {
            const Rgb want = ToRgb(kBars[CellColour(nColumn, nBand)]);
            const int x0 = nInset + nW * nColumn / 4, x1 = nInset + nW * (nColumn + 1) / 4 - 1;
            const int y0 = nInset + nH * nBand / 2, y1 = nInset + nH * (nBand + 1) / 2 - 1;
            const int aX[] = {x0 + 1, (x0 + x1) / 2, x1 - 1};
            const int aY[] = {y0 + 1, (y0 + y1) / 2, y1 - 1};
            for (int x : aX)
                for (int y : aY)
                    EXPECT_TRUE(Near(shot, x, y, want)) << "cell " << nColumn << "," << nBand;
        }
    // The picture starts right at the inset and reaches the opposite one.
    EXPECT_TRUE(Near(shot, nInset, nInset, ToRgb(kBars[CellColour(0, 0)])));
    EXPECT_TRUE(Near(shot, shot.nWidth - 1 - nInset, shot.nHeight - 1 - nInset,
                     ToRgb(kBars[CellColour(3, 1)])));
    const Rgb black = {0, 0, 0};
    for (int i = 0; i < nInset; ++i) {
        EXPECT_TRUE(Near(shot, i, shot.nHeight / 2, black));
        EXPECT_TRUE(Near(shot, shot.nWidth - 1 - i, shot.nHeight / 2, black));
        EXPECT_TRUE(Near(shot, shot.nWidth / 2, i, black));
        EXPECT_TRUE(Near(shot, shot.nWidth / 2, shot.nHeight - 1 - i, black));
    }
}

// None of the sampled pixels shows the colour.
void ExpectAbsent(const RgbImage& shot, const Rgb& colour) {
    for (int y = 4; y < shot.nHeight; y += 16)
        for (int x = 4; x < shot.nWidth; x += 16)
            EXPECT_FALSE(Near(shot, x, y, colour));
}

// The image path puts an image without waiting for the server to take it;
// Release waits for every put of the display's connection. The GPU path has
// shown its picture when Draw returns, and its picture goes with Release.
RgbImage ShotAfterRelease(CDisplay& display, TestWindow& window) {
    if (display.Mode() == DrawMode::Image)
        display.Release();
    return window.Screenshot();
}

struct Screen {
    int nDepth;
    bool bGlx;
    DrawMode mode; // the draw mode Create chooses there
    int nInset;
};

void PrintTo(const Screen& screen, std::ostream* pOut) {
    *pOut << screen.nDepth << "-bit, " << (screen.bGlx ? "GLX" : "no GLX");
}

class DisplayOnScreen : public ::testing::TestWithParam<Screen> {
protected:
    void SetUp() override {
        m_pServer = std::make_unique<Xvfb>(GetParam().nDepth, GetParam().bGlx);
    }

    std::unique_ptr<Xvfb> m_pServer;
};

TEST_P(DisplayOnScreen, ShowsThePictureOverTheClientArea) {
    TestWindow window(320, 240);
    ASSERT_TRUE(window.Ok());
    CDisplay display;
    ASSERT_EQ(display.Create(window.Id(), 160, 120), 1);
    EXPECT_EQ(display.Mode(), GetParam().mode);
    const std::vector<uint8_t> picture = MakeBars(160, 120);
    display.Draw(picture.data());
    ExpectBars(ShotAfterRelease(display, window), GetParam().nInset);
}

// At one picture pixel per screen pixel, both pixels of every UYVY pair keep
// their own luma: columns alternate dark and light, up to the lone last pixel
// of an odd width.
TEST_P(DisplayOnScreen, KeepsEachPixelOfAPairAtOneToOne) {
    const int nInset = GetParam().nInset, nWidth = 63, nHeight = 16;
    TestWindow window(nWidth + 2 * nInset, nHeight + 2 * nInset);
    CDisplay display;
    ASSERT_EQ(display.Create(window.Id(), nWidth, nHeight), 1);
    std::vector<uint8_t> picture(static_cast<size_t>(2) * nWidth * nHeight);
    for (size_t i = 0; i < picture.size(); i += 2) {
        picture[i] = 128;
        picture[i + 1] = (i / 2 % nWidth) & 1 ? 235 : 16;
    }
    display.Draw(picture.data());
    const RgbImage shot = ShotAfterRelease(display, window);
    for (int x = 0; x < nWidth; ++x) {
        const int v = (x & 1) ? 255 : 0;
        EXPECT_TRUE(Near(shot, nInset + x, nInset + 8, {v, v, v})) << "column " << x;
    }
}

TEST_P(DisplayOnScreen, FillsTheNewClientAreaAfterAResize) {
    TestWindow window(320, 240);
    CDisplay display;
    ASSERT_EQ(display.Create(window.Id(), 176, 144), 1);
    const std::vector<uint8_t> picture = MakeBars(176, 144);
    display.Draw(picture.data());
    window.Resize(203, 411);
    display.Draw(picture.data());
    const RgbImage shot = ShotAfterRelease(display, window);
    ASSERT_EQ(shot.nWidth, 203);
    ExpectBars(shot, GetParam().nInset);
}

TEST_P(DisplayOnScreen, SecondCreateTakesTheNewSize) {
    TestWindow window(320, 240);
    CDisplay display;
    ASSERT_EQ(display.Create(window.Id(), 160, 120), 1);
    ASSERT_EQ(display.Create(window.Id(), 64, 38), 1);
    const std::vector<uint8_t> picture = MakeBars(64, 38);
    display.Draw(picture.data());
    ExpectBars(ShotAfterRelease(display, window), GetParam().nInset);
}

TEST_P(DisplayOnScreen, DrawsNothingBeforeCreateOrAfterRelease) {
    TestWindow window(320, 240);
    const Yuv blue = {41, 240, 110};
    const std::vector<uint8_t> solid = MakeSolid(160, 120, blue);
    CDisplay display;
    display.Draw(solid.data());
    ExpectAbsent(window.Screenshot(), ToRgb(blue));

    ASSERT_EQ(display.Create(window.Id(), 160, 120), 1);
    display.Release();
    display.Release();
    display.Draw(solid.data());
    ExpectAbsent(window.Screenshot(), ToRgb(blue));
}

TEST_P(DisplayOnScreen, SurvivesTheWindowGoingBetweenPictures) {
    CDisplay display;
    const std::vector<uint8_t> picture = MakeBars(160, 120);
    {
        TestWindow window(320, 240);
        ASSERT_EQ(display.Create(window.Id(), 160, 120), 1);
        display.Draw(picture.data());
        window.Destroy();
        display.Draw(picture.data());
        display.Draw(picture.data());
        EXPECT_EQ(display.Create(window.Id(), 160, 120), 0);
        display.Draw(picture.data());
    }
    TestWindow next(300, 200);
    ASSERT_EQ(display.Create(next.Id(), 160, 120), 1);
    display.Draw(picture.data());
    ExpectBars(ShotAfterRelease(display, next), GetParam().nInset);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, DisplayOnScreen,
    ::testing::Values(Screen{24, true, DrawMode::Gpu, 2}, Screen{16, true, DrawMode::Gpu, 2},
                      Screen{24, false, DrawMode::Image, 0}, Screen{16, false, DrawMode::Image, 0}),
    [](const ::testing::TestParamInfo<Screen>& info) {
        return std::string(info.param.bGlx ? "Glx" : "NoGlx") + std::to_string(info.param.nDepth);
    });

// Pointer and key events on the picture reach the caller's window.
TEST(DisplayGpu, ChildWindowLetsInputThrough) {
    Xvfb server(24, true);
    TestWindow window(320, 240);
    CDisplay display;
    ASSERT_EQ(display.Create(window.Id(), 160, 120), 1);
    ASSERT_EQ(display.Mode(), DrawMode::Gpu);
    Window nRoot, nParent, *pChildren = nullptr;
    unsigned int nChildren = 0;
    XQueryTree(window.Dpy(), window.Id(), &nRoot, &nParent, &pChildren, &nChildren);
    ASSERT_EQ(nChildren, 1u);
    const Window nChild = pChildren[0];
    XFree(pChildren);
    XEvent event = {};
    event.xbutton.type = ButtonPress;
    event.xbutton.window = nChild;
    event.xbutton.button = Button1;
    XSendEvent(window.Dpy(), nChild, True, ButtonPressMask, &event);
    // Only the caller's window selects button presses on the test's connection.
    XEvent got;
    EXPECT_TRUE(window.WaitEvent(ButtonPress, &got, 2000));
}

// Someone else destroying the picture window loses one picture; the next one
// comes through a rebuilt window.
TEST(DisplayGpu, RebuildsItsWindowWhenItIsDestroyed) {
    Xvfb server(24, true);
    TestWindow window(320, 240);
    CDisplay display;
    ASSERT_EQ(display.Create(window.Id(), 160, 120), 1);
    ASSERT_EQ(display.Mode(), DrawMode::Gpu);
    const std::vector<uint8_t> picture = MakeBars(160, 120);
    display.Draw(picture.data());
    Window nRoot, nParent, *pChildren = nullptr;
    unsigned int nChildren = 0;
    XQueryTree(window.Dpy(), window.Id(), &nRoot, &nParent, &pChildren, &nChildren);
    ASSERT_EQ(nChildren, 1u);
    XDestroyWindow(window.Dpy(), pChildren[0]);
    XFree(pChildren);
    XSync(window.Dpy(), False);
    display.Draw(picture.data());
    display.Draw(picture.data());
    ExpectBars(window.Screenshot(), 2);
}

// Displays of different sizes drawn in turn each keep their own picture.
TEST(DisplayGpu, DisplaysAtOnceEachShowTheirOwnPicture) {
    Xvfb server(24, true);
    TestWindow barsWindow(320, 240);
    TestWindow solidWindow(200, 150);
    XMoveWindow(solidWindow.Dpy(), solidWindow.Id(), 320, 0);
    XSync(solidWindow.Dpy(), False);
    CDisplay bars, solid;
    ASSERT_EQ(bars.Create(barsWindow.Id(), 160, 120), 1);
    ASSERT_EQ(solid.Create(solidWindow.Id(), 98, 60), 1);
    ASSERT_EQ(bars.Mode(), DrawMode::Gpu);
    ASSERT_EQ(solid.Mode(), DrawMode::Gpu);
    const std::vector<uint8_t> barsPicture = MakeBars(160, 120);
    const Yuv blue = {41, 240, 110};
    const std::vector<uint8_t> solidPicture = MakeSolid(98, 60, blue);
    for (int i = 0; i < 2; ++i) {
        bars.Draw(barsPicture.data());
        solid.Draw(solidPicture.data());
    }
    ExpectBars(barsWindow.Screenshot(), 2);
    const RgbImage shot = solidWindow.Screenshot();
    for (int y = 2; y < shot.nHeight - 2; y += 7)
        for (int x = 2; x < shot.nWidth - 2; x += 7)
            ASSERT_TRUE(Near(shot, x, y, ToRgb(blue)));
}

std::set<std::string> ThreadIds() {
    std::set<std::string> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ids.insert(entry.path().filename().string());
    return ids;
}

// The driver's threads are started once: a display made after another has
// gone draws on the same threads, so that a long session does not leave a
// heap behind for each playback.
TEST(DisplayGpu, LaterDisplaysDrawOnTheThreadsOfTheFirst) {
    Xvfb server(24, true);
    TestWindow window(320, 240);
    const std::vector<uint8_t> picture = MakeBars(160, 120);
    std::set<std::string> first;
    for (int i = 0; i < 3; ++i) {
        CDisplay display;
        ASSERT_EQ(display.Create(window.Id(), 160, 120), 1);
        ASSERT_EQ(display.Mode(), DrawMode::Gpu);
        display.Draw(picture.data());
        ExpectBars(window.Screenshot(), 2);
        if (i == 0)
            first = ThreadIds();
        else
            EXPECT_EQ(ThreadIds(), first) << "display " << i;
    }
}

int QuietIOError(Display*) {
    return 0;
}
void QuietIOExit(Display*, void*) {}

// A server that goes, with a display still on it, harms no display on the
// next server, whatever name that one gets.
TEST(DisplayGpu, DrawsOnANewServerAfterTheLastOneWent) {
    // The test's own connection dies with the server too.
    XSetIOErrorHandler(QuietIOError);
    const std::vector<uint8_t> picture = MakeBars(160, 120);
    auto pGoneServer = std::make_unique<Xvfb>(24, true);
    auto pGoneWindow = std::make_unique<TestWindow>(320, 240);
    XSetIOErrorExitHandler(pGoneWindow->Dpy(), QuietIOExit, nullptr);
    CDisplay gone;
    ASSERT_EQ(gone.Create(pGoneWindow->Id(), 160, 120), 1);
    ASSERT_EQ(gone.Mode(), DrawMode::Gpu);
    gone.Draw(picture.data());
    pGoneServer.reset();
    gone.Draw(picture.data());

    Xvfb server(24, true);
    TestWindow window(320, 240);
    CDisplay display;
    ASSERT_EQ(display.Create(window.Id(), 160, 120), 1);
    ASSERT_EQ(display.Mode(), DrawMode::Gpu);
    display.Draw(picture.data());
    gone.Draw(picture.data());
    ExpectBars(window.Screenshot(), 2);
    gone.Release();
    display.Draw(picture.data());
    ExpectBars(window.Screenshot(), 2);
    pGoneWindow.reset();
}

TEST(DisplayGpu, StagingFailureFallsBackToImages) {
    Xvfb server(24, true);
    TestWindow window(320, 240);
    CDisplay display;
    FailNthAllocation(1);
    ASSERT_EQ(display.Create(window.Id(), 160, 120), 1);
    FailNthAllocation(0);
    EXPECT_EQ(display.Mode(), DrawMode::Image);
    const std::vector<uint8_t> picture = MakeBars(160, 120);
    display.Draw(picture.data());
    ExpectBars(ShotAfterRelease(display, window), 0);
}

TEST(DisplayImages, BufferFailureFailsCreateAndDrawsNothing) {
    Xvfb server(24, false);
    TestWindow window(320, 240);
    CDisplay display;
    FailNthAllocation(1);
    EXPECT_EQ(display.Create(window.Id(), 160, 120), 0);
    FailNthAllocation(0);
    const Yuv blue = {41, 240, 110};
    const std::vector<uint8_t> solid = MakeSolid(160, 120, blue);
    display.Draw(solid.data());
    ExpectAbsent(window.Screenshot(), ToRgb(blue));
}

TEST(DisplayFailures, CreateFailsWithoutServerOrWindowOrSize) {
    {
        Xvfb server(24, true);
        TestWindow window(64, 64);
        CDisplay display;
        EXPECT_EQ(display.Create(0, 160, 120), 0);
        EXPECT_EQ(display.Create(window.Id() + 0x1000, 160, 120), 0);
        EXPECT_EQ(display.Create(window.Id(), 0, 120), 0);
        EXPECT_EQ(display.Create(window.Id(), 160, -1), 0);
    }
    // No server to be reached at all.
    unsetenv("DISPLAY");
    CDisplay display;
    EXPECT_EQ(display.Create(0x200001, 160, 120), 0);
}

} // namespace

struct ImageScreen {
    int nDepth;
    bool bShm;
};

void PrintTo(const ImageScreen& screen, std::ostream* pOut) {
    *pOut << screen.nDepth << "-bit, " << (screen.bShm ? "MIT-SHM" : "no MIT-SHM");
}

class DisplayImagePixels : public ::testing::TestWithParam<ImageScreen> {
protected:
    void SetUp() override {
        m_pServer = std::make_unique<Xvfb>(GetParam().nDepth, false, GetParam().bShm);
    }

    std::unique_ptr<Xvfb> m_pServer;
};

// A 5:6:5 value as the screenshot of a window of that depth reads it: on a
// 24-bit screen each channel widened by repeating its top bits, on a 16-bit
// screen the value itself, scaled to 8 bits as the screenshot scales it.
Rgb Shown565(uint16_t n565, int nDepth) {
    const int r5 = n565 >> 11, g6 = (n565 >> 5) & 63, b5 = n565 & 31;
    if (nDepth == 16)
        return {r5 * 255 / 31, g6 * 255 / 63, b5 * 255 / 31};
    return {(r5 << 3) | (r5 >> 2), (g6 << 2) | (g6 >> 4), (b5 << 3) | (b5 >> 2)};
}

// The image path shows, in shared memory or in the request, exactly the
// pixels of the whole picture converted to 5:6:5 and then stretched, each
// 5:6:5 value widened into the window's channels. Random
// pictures, field pictures with their doubled lines, odd widths, windows
// smaller and larger than the picture, with and without a text painted in.
TEST_P(DisplayImagePixels, AreTheWholePictureConvertedThenStretched) {
    struct Case {
        int nWidth, nHeight, nWindowW, nWindowH;
        bool bDoubled, bText;
    };
    const Case aCases[] = {{704, 576, 320, 256, true, false},   {704, 576, 704, 576, true, false},
                           {704, 576, 1011, 700, true, true},   {351, 288, 352, 288, false, false},
                           {1920, 1080, 333, 187, false, true}, {176, 144, 640, 480, false, false}};
    std::mt19937 rng(7);
    for (const Case& c : aCases) {
        TestWindow window(c.nWindowW, c.nWindowH);
        ASSERT_TRUE(window.Ok());
        std::vector<uint8_t> picture(static_cast<size_t>(2) * c.nWidth * c.nHeight);
        for (auto& b : picture)
            b = static_cast<uint8_t>(rng());
        const size_t nRow = static_cast<size_t>(2) * c.nWidth;
        if (c.bDoubled)
            for (int y = 1; y < c.nHeight; y += 2)
                std::memcpy(&picture[y * nRow], &picture[(y - 1) * nRow], nRow);
        CDisplay display;
        ASSERT_EQ(display.Create(window.Id(), c.nWidth, c.nHeight), 1);
        ASSERT_EQ(display.Mode(), DrawMode::Image);
        std::vector<uint8_t> want = picture;
        if (c.bText) {
            ASSERT_EQ(display.SetOsdText(1, "12:34:56", 3), 1);
            COsdOverlay overlay;
            overlay.SetOsdText(1, "12:34:56", 3);
            overlay.DrawOsdOnPicture(want.data(), c.nWidth, c.nHeight);
        }
        display.Draw(picture.data());
        const RgbImage shot = ShotAfterRelease(display, window);
        ConvertUyvyTo565(want.data(), c.nWidth, c.nHeight);
        ASSERT_EQ(shot.nWidth, c.nWindowW);
        int nWrong = 0;
        for (int y = 0; y < c.nWindowH; ++y) {
            const int nSourceRow = static_cast<int>((2ll * y + 1) * c.nHeight / (2ll * c.nWindowH));
            for (int x = 0; x < c.nWindowW; ++x) {
                const int nSourceColumn =
                    static_cast<int>((2ll * x + 1) * c.nWidth / (2ll * c.nWindowW));
                uint16_t n565;
                std::memcpy(&n565, &want[nSourceRow * nRow + 2 * nSourceColumn], 2);
                const Rgb want565 = Shown565(n565, GetParam().nDepth);
                const uint8_t* p = shot.At(x, y);
                if ((p[0] != want565.r || p[1] != want565.g || p[2] != want565.b) && nWrong++ < 5)
                    ADD_FAILURE() << c.nWidth << "x" << c.nHeight << " into " << c.nWindowW << "x"
                                  << c.nWindowH << ": pixel (" << x << ", " << y << ") is "
                                  << int(p[0]) << "," << int(p[1]) << "," << int(p[2])
                                  << ", want 5:6:5 " << n565;
            }
        }
        EXPECT_EQ(nWrong, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, DisplayImagePixels,
                         ::testing::Values(ImageScreen{24, true}, ImageScreen{16, true},
                                           ImageScreen{24, false}, ImageScreen{16, false}),
                         [](const ::testing::TestParamInfo<ImageScreen>& info) {
                             return std::string(info.param.bShm ? "Shm" : "Plain") +
                                    std::to_string(info.param.nDepth);
                         });
