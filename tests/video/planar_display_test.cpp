// gtest goes first: Xlib defines None, which gtest uses as a name.
#include <gtest/gtest.h>

#include "engine/h264_decoder.h"
#include "recording_writer.h"
#include "test_support.h"
#include "video/display.h"
#include "video/uyvy_convert.h"
#include "xvfb.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using kavtest::RgbImage;
using kavtest::TestWindow;
using kavtest::Xvfb;

struct Screen {
    int nDepth;
    bool bGlx;
    DrawMode mode; // the draw mode Create chooses there
};

void PrintTo(const Screen& screen, std::ostream* pOut) {
    *pOut << screen.nDepth << "-bit, " << (screen.bGlx ? "GLX" : "no GLX");
}

// A video chunk of a few pictures of ffmpeg's moving test pattern, encoded
// with libx264 at nWidth x nHeight.
std::vector<uint8_t> EncodedChunk(const kavtest::TempDir& dir, int nWidth, int nHeight) {
    const std::string size = std::to_string(nWidth) + "x" + std::to_string(nHeight);
    const std::string name = dir.File(size + ".h264");
    const std::string encode = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + size +
                               ":rate=25 -frames:v 3 -c:v libx264 -pix_fmt yuv420p -bf 0 -f h264 " +
                               kavtest::ShellQuote(name);
    EXPECT_EQ(kavtest::RunCommand(encode), 0) << encode;
    const std::vector<uint8_t> body = kavtest::ReadFile(name);
    std::vector<uint8_t> chunk;
    recwriter::AppendVideo(chunk, body.data(), uint32_t(body.size()), 0);
    return chunk;
}

// Calls show(picture) for every picture the decoder gives for the chunk,
// while its planes are there.
void ForEachPicture(const std::vector<uint8_t>& chunk,
                    const std::function<void(const SPlanarPicture&)>& show) {
    CH264Decoder decoder;
    ASSERT_EQ(decoder.DecoderInit(), 1);
    int nPictures = 0;
    for (bool bPicture = decoder.Decode(chunk.data(), int(chunk.size()), 0) != 0; bPicture;
         bPicture = decoder.DecodeMore() != 0 || decoder.Drain() != 0) {
        show(decoder.GetPlanes());
        ++nPictures;
    }
    EXPECT_EQ(nPictures, 3);
}

class PlanarDisplay : public ::testing::TestWithParam<Screen> {
protected:
    void SetUp() override {
        m_pServer = std::make_unique<Xvfb>(GetParam().nDepth, GetParam().bGlx);
    }

    // What the window shows after one picture drawn by draw into a display
    // made afresh for nWidth x nHeight.
    RgbImage Shot(TestWindow& window, int nWidth, int nHeight,
                  const std::function<void(CDisplay&)>& draw) {
        EXPECT_EQ(m_Display.Create(window.Id(), nWidth, nHeight), 1);
        EXPECT_EQ(m_Display.Mode(), GetParam().mode);
        draw(m_Display);
        // The image path puts without waiting: Release waits for the puts.
        if (m_Display.Mode() == DrawMode::Image)
            m_Display.Release();
        return window.Screenshot();
    }

    std::unique_ptr<Xvfb> m_pServer;
    // One display through every size, as a playback's display is made again
    // for each new picture size.
    CDisplay m_Display;
};

// A 4:2:0 picture drawn from the decoder's planes shows exactly the pixels
// of its UYVY conversion drawn: odd widths (the last pixel's V neutral) and
// heights, cut from decoded pictures, windows larger and smaller than the
// picture, and the picture's size changing from one to the next.
TEST_P(PlanarDisplay, ShowsThePixelsOfItsUyvyConversion) {
    struct Case {
        int nCodedWidth, nCodedHeight; // as encoded
        int nWidth, nHeight;           // as drawn, from the top left
        int nWindowWidth, nWindowHeight;
    };
    const Case aCases[] = {{250, 142, 249, 141, 131, 77},
                           {176, 144, 176, 144, 352, 288},
                           {352, 288, 351, 287, 355, 292}};
    kavtest::TempDir dir;
    for (const Case& c : aCases) {
        SCOPED_TRACE(std::to_string(c.nWidth) + "x" + std::to_string(c.nHeight) + " into " +
                     std::to_string(c.nWindowWidth) + "x" + std::to_string(c.nWindowHeight));
        TestWindow window(c.nWindowWidth, c.nWindowHeight);
        ASSERT_TRUE(window.Ok());
        const std::vector<uint8_t> grey(size_t(2) * c.nWidth * c.nHeight, 0x80);
        std::vector<uint8_t> uyvy(grey.size());
        ForEachPicture(
            EncodedChunk(dir, c.nCodedWidth, c.nCodedHeight), [&](const SPlanarPicture& decoded) {
                SPlanarPicture picture = decoded;
                picture.nWidth = c.nWidth;
                picture.nHeight = c.nHeight;
                const RgbImage before = Shot(window, c.nWidth, c.nHeight,
                                             [&](CDisplay& display) { display.Draw(grey.data()); });
                const RgbImage planar = Shot(window, c.nWidth, c.nHeight, [&](CDisplay& display) {
                    ASSERT_TRUE(display.TakesPlanar());
                    display.DrawPlanar(picture);
                });
                ConvertToUyvy(picture, uyvy.data());
                const RgbImage converted =
                    Shot(window, c.nWidth, c.nHeight,
                         [&](CDisplay& display) { display.Draw(uyvy.data()); });
                ASSERT_EQ(planar.nWidth, c.nWindowWidth);
                ASSERT_EQ(converted.nWidth, c.nWindowWidth);
                EXPECT_NE(planar.pixels, before.pixels);
                EXPECT_TRUE(planar.pixels == converted.pixels);
            });
    }
}

// A text is painted into a 4:2:2 copy: while one is shown, the display takes
// no planes.
TEST_P(PlanarDisplay, TakesNoPlanesWhileATextIsShown) {
    TestWindow window(200, 100);
    ASSERT_EQ(m_Display.Create(window.Id(), 176, 144), 1);
    EXPECT_TRUE(m_Display.TakesPlanar());
    ASSERT_EQ(m_Display.SetOsdText(1, "12:34", 0), 1);
    EXPECT_FALSE(m_Display.TakesPlanar());
    ASSERT_EQ(m_Display.SetOsdText(0, "", 0), 1);
    EXPECT_TRUE(m_Display.TakesPlanar());
    m_Display.Release();
    EXPECT_FALSE(m_Display.TakesPlanar());
}

INSTANTIATE_TEST_SUITE_P(
    Screens, PlanarDisplay,
    ::testing::Values(Screen{24, true, DrawMode::Gpu}, Screen{16, true, DrawMode::Gpu},
                      Screen{24, false, DrawMode::Image}, Screen{16, false, DrawMode::Image}),
    [](const ::testing::TestParamInfo<Screen>& info) {
        return std::string(info.param.bGlx ? "Glx" : "Images") + std::to_string(info.param.nDepth);
    });

} // namespace
