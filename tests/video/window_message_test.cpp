// gtest goes first: Xlib defines None, which gtest uses as a name.
#include <gtest/gtest.h>

#include "kavplay.h"
#include "platform/window_message.h"
#include "xvfb.h"

#include <cstdlib>
#include <memory>

namespace {

using kavtest::TestWindow;
using kavtest::Xvfb;

void ExpectMessage(TestWindow& window, long nValue) {
    XEvent event;
    ASSERT_TRUE(window.WaitEvent(ClientMessage, &event, 2000));
    EXPECT_EQ(event.xclient.window, window.Id());
    EXPECT_EQ(event.xclient.message_type, XInternAtom(window.Dpy(), KV_END_MESSAGE_ATOM, False));
    EXPECT_EQ(event.xclient.format, 32);
    EXPECT_EQ(event.xclient.data.l[0], nValue);
    EXPECT_EQ(event.xclient.data.l[1], 0);
    EXPECT_EQ(event.xclient.data.l[2], 0);
}

TEST(WindowMessage, ReachesALiveWindowAndSurvivesADeadOne) {
    Xvfb server;
    TestWindow window(64, 64);
    TestWindow gone(64, 64);
    gone.Destroy();
    EXPECT_EQ(SendWindowMessage(gone.Id(), KV_END_MESSAGE_ATOM, 7), 0);
    EXPECT_EQ(SendWindowMessage(window.Id(), KV_END_MESSAGE_ATOM, 0x8001), 1);
    ExpectMessage(window, 0x8001);
    EXPECT_EQ(SendWindowMessage(0, KV_END_MESSAGE_ATOM, 1), 0);
}

// The sender's connection dies with its server; the next server is reached
// through a fresh one.
TEST(WindowMessage, SurvivesTheServerGoing) {
    auto pServer = std::make_unique<Xvfb>();
    unsigned long nOldWindow;
    {
        TestWindow window(64, 64);
        nOldWindow = window.Id();
        EXPECT_EQ(SendWindowMessage(window.Id(), KV_END_MESSAGE_ATOM, 1), 1);
        ExpectMessage(window, 1);
    }
    // With no server to be reached, no other server can take the message.
    pServer.reset();
    unsetenv("DISPLAY");
    EXPECT_EQ(SendWindowMessage(nOldWindow, KV_END_MESSAGE_ATOM, 2), 0);
    Xvfb next;
    TestWindow window(64, 64);
    EXPECT_EQ(SendWindowMessage(window.Id(), KV_END_MESSAGE_ATOM, 4), 1);
    ExpectMessage(window, 4);
}

} // namespace
