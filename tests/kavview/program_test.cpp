// The kavview program as a user meets it: the real binary on a virtual X
// server, with and without a window manager, driven by real X input (XTest).
#include "kav_version.h"
#include "recordings.h"
#include "test_support.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Xlib defines names that GoogleTest uses: included last.
#include "xdnd_drag.h"
#include "xvfb.h"
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A program started with arguments and extra environment, ended (if still
// running) when the object goes. Its standard output and error go to a file.
class Program {
public:
    Program(const std::vector<std::string>& arguments, const std::vector<std::string>& env,
            const std::string& logFile) {
        m_nPid = fork();
        if (m_nPid == 0) {
            const int nLog = open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(nLog, 1);
            dup2(nLog, 2);
            for (const std::string& setting : env)
                putenv(const_cast<char*>(setting.c_str()));
            std::vector<char*> argv;
            for (const std::string& argument : arguments)
                argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    ~Program() {
        if (Running()) {
            kill(m_nPid, SIGKILL);
            waitpid(m_nPid, nullptr, 0);
        }
    }

    pid_t Pid() const { return m_nPid; }
    bool Running() {
        if (m_nPid <= 0 || m_bEnded)
            return false;
        int nStatus = 0;
        if (waitpid(m_nPid, &nStatus, WNOHANG) == m_nPid) {
            m_bEnded = true;
            m_nStatus = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
        }
        return !m_bEnded;
    }
    // The exit status once the program has ended within the time, else -1.
    int WaitExit(std::chrono::milliseconds timeout) {
        WaitFor([this] { return !Running(); }, timeout);
        return m_bEnded ? m_nStatus : -1;
    }

private:
    pid_t m_nPid = -1;
    bool m_bEnded = false;
    int m_nStatus = 0;
};

// The client side of the test: its own connection to the server, with which
// it looks at the program's windows and sends input as a user's devices would.
class XSession {
public:
    XSession() : m_pDisplay(XOpenDisplay(nullptr)) {
        // The program's windows change under the test's feet (unmapped,
        // reparented, gone): a request on one that fails just fails.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;
    ~XSession() {
        if (m_pDisplay)
            XCloseDisplay(m_pDisplay);
    }
    Display* Dpy() const { return m_pDisplay; }
    Window Root() const { return DefaultRootWindow(m_pDisplay); }

    Atom AtomOf(const char* pszName) const { return XInternAtom(m_pDisplay, pszName, False); }

    // A 32-bit property's first value, or -1.
    long CardinalProperty(Window window, const char* pszName) const {
        Atom type = None;
        int nFormat = 0;
        unsigned long nItems = 0, nAfter = 0;
        unsigned char* pData = nullptr;
        long nValue = -1;
        if (XGetWindowProperty(m_pDisplay, window, AtomOf(pszName), 0, 1, False, AnyPropertyType,
                               &type, &nFormat, &nItems, &nAfter, &pData) == Success &&
            pData && nItems == 1 && nFormat == 32)
            nValue = *reinterpret_cast<long*>(pData);
        if (pData)
            XFree(pData);
        return nValue;
    }

    std::vector<Window> Children(Window window) const {
        Window nRoot = 0, nParent = 0;
        Window* pChildren = nullptr;
        unsigned int nCount = 0;
        std::vector<Window> children;
        if (XQueryTree(m_pDisplay, window, &nRoot, &nParent, &pChildren, &nCount)) {
            children.assign(pChildren, pChildren + nCount);
            if (pChildren)
                XFree(pChildren);
        }
        return children;
    }

    Window Parent(Window window) const {
        Window nRoot = 0, nParent = 0;
        Window* pChildren = nullptr;
        unsigned int nCount = 0;
        if (!XQueryTree(m_pDisplay, window, &nRoot, &nParent, &pChildren, &nCount))
            return 0;
        if (pChildren)
            XFree(pChildren);
        return nParent;
    }

    bool Viewable(Window window) const {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(m_pDisplay, window, &attributes) &&
               attributes.map_state == IsViewable;
    }

    // The window's place on the screen.
    struct Rect {
        int x = 0, y = 0, w = 0, h = 0;
        bool operator==(const Rect&) const = default;
    };
    Rect ScreenRect(Window window) const {
        XWindowAttributes attributes{};
        Rect rc;
        if (!XGetWindowAttributes(m_pDisplay, window, &attributes))
            return rc;
        Window nChild = 0;
        XTranslateCoordinates(m_pDisplay, window, Root(), 0, 0, &rc.x, &rc.y, &nChild);
        rc.w = attributes.width;
        rc.h = attributes.height;
        return rc;
    }

    // The viewable window, anywhere in the tree, that the process of nPid
    // made and whose title is strTitle; 0 when there is none.
    Window FindWindow(pid_t nPid, const std::string& strTitle) const {
        std::vector<Window> pending{Root()};
        while (!pending.empty()) {
            const Window window = pending.back();
            pending.pop_back();
            if (CardinalProperty(window, "_NET_WM_PID") == nPid && Viewable(window) &&
                Title(window) == strTitle)
                return window;
            for (Window child : Children(window))
                pending.push_back(child);
        }
        return 0;
    }

    std::string Title(Window window) const {
        XTextProperty text{};
        std::string strTitle;
        if (XGetTextProperty(m_pDisplay, window, &text, AtomOf("_NET_WM_NAME")) && text.value) {
            strTitle.assign(reinterpret_cast<char*>(text.value), text.nitems);
            XFree(text.value);
        }
        return strTitle;
    }

    kavtest::RgbImage Grab(Window window) const { return kavtest::GrabWindow(m_pDisplay, window); }

    // A double-click of the left button at a point of the window.
    void DoubleClick(Window window, int x, int y) {
        Window nChild = 0;
        int nRootX = 0, nRootY = 0;
        XTranslateCoordinates(m_pDisplay, window, Root(), x, y, &nRootX, &nRootY, &nChild);
        XTestFakeMotionEvent(m_pDisplay, -1, nRootX, nRootY, CurrentTime);
        for (int i = 0; i < 2; ++i) {
            XTestFakeButtonEvent(m_pDisplay, 1, True, CurrentTime);
            XTestFakeButtonEvent(m_pDisplay, 1, False, i == 0 ? 60 : CurrentTime);
        }
        XSync(m_pDisplay, False);
    }

    // A click of the left button at a point of the window.
    void Click(Window window, int x, int y) {
        Window nChild = 0;
        int nRootX = 0, nRootY = 0;
        XTranslateCoordinates(m_pDisplay, window, Root(), x, y, &nRootX, &nRootY, &nChild);
        XTestFakeMotionEvent(m_pDisplay, -1, nRootX, nRootY, CurrentTime);
        XTestFakeButtonEvent(m_pDisplay, 1, True, CurrentTime);
        XTestFakeButtonEvent(m_pDisplay, 1, False, CurrentTime);
        XSync(m_pDisplay, False);
    }

    void PressKey(KeySym nKey) { PressKeys({nKey}); }

    // Keys held down in order and let go in reverse, as for Ctrl+Q.
    void PressKeys(const std::vector<KeySym>& keys) {
        for (KeySym nKey : keys)
            XTestFakeKeyEvent(m_pDisplay, XKeysymToKeycode(m_pDisplay, nKey), True, CurrentTime);
        for (auto it = keys.rbegin(); it != keys.rend(); ++it)
            XTestFakeKeyEvent(m_pDisplay, XKeysymToKeycode(m_pDisplay, *it), False, CurrentTime);
        XSync(m_pDisplay, False);
    }

    // A click of the right button at a point of the window.
    void RightClick(Window window, int x, int y) {
        Window nChild = 0;
        int nRootX = 0, nRootY = 0;
        XTranslateCoordinates(m_pDisplay, window, Root(), x, y, &nRootX, &nRootY, &nChild);
        XTestFakeMotionEvent(m_pDisplay, -1, nRootX, nRootY, CurrentTime);
        XTestFakeButtonEvent(m_pDisplay, 3, True, CurrentTime);
        XTestFakeButtonEvent(m_pDisplay, 3, False, CurrentTime);
        XSync(m_pDisplay, False);
    }

    void Focus(Window window) {
        XSetInputFocus(m_pDisplay, window, RevertToParent, CurrentTime);
        XSync(m_pDisplay, False);
    }

    // What a window manager sends when the user closes a window.
    void AskToClose(Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = AtomOf("WM_PROTOCOLS");
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(AtomOf("WM_DELETE_WINDOW"));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(m_pDisplay, window, False, NoEventMask, &event);
        XSync(m_pDisplay, False);
    }

    // A top-level window of the process of nPid titled strTitle, and no
    // control inside a window (native controls carry the program's name too):
    // a child of the root, or one that a window manager has taken in.
    Window FindTopLevel(pid_t nPid, const std::string& strTitle) const {
        std::vector<Window> pending{Root()};
        while (!pending.empty()) {
            const Window window = pending.back();
            pending.pop_back();
            if (CardinalProperty(window, "_NET_WM_PID") == nPid && Viewable(window) &&
                Title(window) == strTitle &&
                (Parent(window) == Root() || HasProperty(window, "WM_STATE")))
                return window;
            for (Window child : Children(window))
                pending.push_back(child);
        }
        return 0;
    }

    // A pop-up window (a menu) of the process of nPid on the screen, else 0:
    // the window manager leaves those alone.
    Window PopupMenu(pid_t nPid) const {
        for (Window window : Children(Root())) {
            XWindowAttributes attributes{};
            if (CardinalProperty(window, "_NET_WM_PID") == nPid &&
                XGetWindowAttributes(m_pDisplay, window, &attributes) &&
                attributes.map_state == IsViewable && attributes.override_redirect)
                return window;
        }
        return 0;
    }

    bool HasProperty(Window window, const char* pszName) const {
        Atom type = None;
        int nFormat = 0;
        unsigned long nItems = 0, nAfter = 0;
        unsigned char* pData = nullptr;
        const bool bHas =
            XGetWindowProperty(m_pDisplay, window, AtomOf(pszName), 0, 1, False, AnyPropertyType,
                               &type, &nFormat, &nItems, &nAfter, &pData) == Success &&
            type != None;
        if (pData)
            XFree(pData);
        return bHas;
    }

    // What a program sends to ask the window manager to add one or two
    // _NET_WM_STATE states to its window.
    void RequestState(Window window, const char* pszState, const char* pszOther) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = AtomOf("_NET_WM_STATE");
        event.xclient.format = 32;
        event.xclient.data.l[0] = 1; // add
        event.xclient.data.l[1] = static_cast<long>(AtomOf(pszState));
        event.xclient.data.l[2] = pszOther ? static_cast<long>(AtomOf(pszOther)) : 0;
        event.xclient.data.l[3] = 1; // from a normal program
        XSendEvent(m_pDisplay, Root(), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
        XSync(m_pDisplay, False);
    }

    bool WindowManagerRunning() const {
        return CardinalProperty(Root(), "_NET_SUPPORTING_WM_CHECK") > 0;
    }

private:
    Display* m_pDisplay;
};

// Whether a picture shows kavmux's test pattern: its leftmost colour bar, a
// sixth of the width, is red over much of its height.
bool ShowsTestPattern(const kavtest::RgbImage& image) {
    if (image.nWidth < 12 || image.nHeight < 30)
        return false;
    const int x = image.nWidth / 12;
    int nRed = 0;
    constexpr int kSamples = 20;
    for (int i = 0; i < kSamples; ++i) {
        const uint8_t* p = image.At(x, image.nHeight * (i + 5) / (kSamples + 10));
        if (p[0] > 160 && p[1] < 90 && p[2] < 90)
            ++nRed;
    }
    return nRed >= kSamples * 2 / 5;
}

// The tallest viewable child of a window, else 0.
Window TallestChild(const XSession& x, Window window) {
    Window tallest = 0;
    int nTallest = 0;
    for (Window child : x.Children(window))
        if (x.Viewable(child) && x.ScreenRect(child).h > nTallest) {
            nTallest = x.ScreenRect(child).h;
            tallest = child;
        }
    return tallest;
}

// The window inside the video area that the pictures are drawn into.
Window PictureWindow(const XSession& x, Window video) {
    return TallestChild(x, video);
}

// The dialog's video area once it shows the test pattern, else 0. It is the
// tallest of the dialog's children (every control is a native window, since
// the video area is one).
Window PlayingVideoArea(const XSession& x, Window dialog) {
    const Window video = TallestChild(x, dialog);
    const Window picture = video ? PictureWindow(x, video) : 0;
    return picture != 0 && ShowsTestPattern(x.Grab(picture)) ? video : 0;
}

// Whether the pictures in the video area keep changing: playback goes on.
bool PictureMoves(const XSession& x, Window video) {
    const kavtest::RgbImage before = x.Grab(PictureWindow(x, video));
    return WaitFor(
        [&] {
            const kavtest::RgbImage now = x.Grab(PictureWindow(x, video));
            return ShowsTestPattern(now) && now.pixels != before.pixels;
        },
        3000ms);
}

// Whether the pictures in the video area stand still over a while.
bool PictureStill(const XSession& x, Window video) {
    kavtest::RgbImage before = x.Grab(PictureWindow(x, video));
    for (int i = 0; i < 6; ++i) {
        std::this_thread::sleep_for(150ms);
        const kavtest::RgbImage now = x.Grab(PictureWindow(x, video));
        if (now.pixels != before.pixels)
            return false;
    }
    return ShowsTestPattern(before);
}

// The dialog's control (a native window) at a point of the dialog template
// in dialog units, placed by the video area's scale (321 x 219 units at the
// top left of the dialog); 0 when there is none.
Window ControlAt(const XSession& x, Window dialog, Window video, int nUnitsX, int nUnitsY) {
    const XSession::Rect rcVideo = x.ScreenRect(video);
    const XSession::Rect rcDialog = x.ScreenRect(dialog);
    const int nX = nUnitsX * rcVideo.w / 321;
    const int nY = nUnitsY * rcVideo.h / 219;
    for (Window child : x.Children(dialog)) {
        const XSession::Rect rc = x.ScreenRect(child);
        if (child != video && x.Viewable(child) && rc.x - rcDialog.x <= nX &&
            nX < rc.x - rcDialog.x + rc.w && rc.y - rcDialog.y <= nY &&
            nY < rc.y - rcDialog.y + rc.h)
            return child;
    }
    return 0;
}

void ClickMiddle(XSession& x, Window window) {
    const XSession::Rect rc = x.ScreenRect(window);
    x.Click(window, rc.w / 2, rc.h / 2);
}

std::vector<std::string> ProgramEnvironment(const kavtest::TempDir& home) {
    return {"HOME=" + home.Path(), "XDG_CONFIG_HOME=" + home.File(".config"),
            "XDG_RUNTIME_DIR=" + home.Path(),
            "DBUS_SESSION_BUS_ADDRESS=disabled:", "SDL_AUDIODRIVER=dummy",
            // The program picks X11 itself.
            "QT_QPA_PLATFORM=",
            // Mesa's software driver, unloaded at exit, looks leaked to a
            // sanitizer build's leak check.
            "ASAN_OPTIONS=detect_leaks=0"};
}

std::string Kavview() {
    return kavtest::BinDir() + "/kavview";
}

class FullScreen : public ::testing::TestWithParam<bool> {};

TEST_P(FullScreen, ComesBackByDoubleClickAndEscWhilePlaybackGoesOn) {
    const bool bWindowManager = GetParam();
    kavtest::Xvfb xvfb;
    ASSERT_TRUE(xvfb.Running());
    XSession x;
    ASSERT_NE(x.Dpy(), nullptr);
    kavtest::TempDir dir;
    std::unique_ptr<Program> pWindowManager;
    if (bWindowManager) {
        pWindowManager = std::make_unique<Program>(
            std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"},
            std::vector<std::string>{"HOME=" + dir.Path()}, dir.File("openbox.log"));
        ASSERT_TRUE(WaitFor([&] { return x.WindowManagerRunning(); }, 10s))
            << "openbox did not start";
    }
    kavtest::RecordingSpec spec;
    spec.width = 176;
    spec.height = 144;
    spec.seconds = 30;
    spec.audio = true;
    const std::string recording = kavtest::MakeRecording(dir, spec);
    Program kavview({Kavview(), recording}, ProgramEnvironment(dir), dir.File("kavview.log"));

    // Playing, the dialog is titled with the file.
    Window dialog = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            dialog = x.FindWindow(kavview.Pid(), recording);
            return dialog != 0;
        },
        15s));
    Window video = 0;
    ASSERT_TRUE(WaitFor([&] { return (video = PlayingVideoArea(x, dialog)) != 0; }, 10s))
        << "no picture in the video area";
    const XSession::Rect rcHome = x.ScreenRect(video);
    const XSession::Rect rcScreen{0, 0, DisplayWidth(x.Dpy(), 0), DisplayHeight(x.Dpy(), 0)};

    auto isFullScreen = [&] {
        return x.Viewable(video) && x.Parent(video) != dialog && x.ScreenRect(video) == rcScreen;
    };
    auto isHome = [&] {
        return x.Viewable(video) && x.Parent(video) == dialog && x.ScreenRect(video) == rcHome;
    };
    auto enter = [&] {
        x.DoubleClick(video, rcHome.w / 2, rcHome.h / 2);
        return WaitFor(isFullScreen, 5s);
    };

    // Double-click enters, double-click leaves, Esc leaves; the same window
    // shows the playing pictures in every state.
    const std::function<void()> leaves[] = {
        [&] { x.DoubleClick(video, rcScreen.w / 2, rcScreen.h / 2); },
        [&] { x.PressKey(XK_Escape); },
        // Esc with the keyboard focus on the dialog also brings it back
        // rather than closing the player.
        [&] {
            x.Focus(dialog);
            x.PressKey(XK_Escape);
        },
    };
    for (const auto& leave : leaves) {
        ASSERT_TRUE(enter()) << "double-click did not enter full screen";
        EXPECT_TRUE(PictureMoves(x, video)) << "no playing pictures in full screen";
        leave();
        ASSERT_TRUE(WaitFor(isHome, 5s)) << "the video area did not come back";
        EXPECT_TRUE(PictureMoves(x, video)) << "no playing pictures back in the dialog";
        ASSERT_TRUE(kavview.Running());
    }

    // Closed as a user closes it, the program ends cleanly.
    x.AskToClose(dialog);
    EXPECT_EQ(kavview.WaitExit(10s), 0);
}

// openbox, started on the server, for as long as the object lives; Started
// says whether it runs (false without openbox, which a test then skips for).
class WindowManager {
public:
    WindowManager(const XSession& x, const kavtest::TempDir& dir) {
        if (access(kOpenbox, X_OK) != 0)
            return;
        m_pProgram = std::make_unique<Program>(std::vector<std::string>{kOpenbox, "--sm-disable"},
                                               std::vector<std::string>{"HOME=" + dir.Path()},
                                               dir.File("openbox.log"));
        m_bStarted = WaitFor([&] { return x.WindowManagerRunning(); }, 10s);
    }
    bool Installed() const { return m_pProgram != nullptr; }
    bool Started() const { return m_bStarted; }

private:
    static constexpr const char* kOpenbox = "/usr/bin/openbox";
    std::unique_ptr<Program> m_pProgram;
    bool m_bStarted = false;
};

class DesktopKeys : public ::testing::TestWithParam<bool> {};

// Space pauses and resumes and Esc only ever leaves full screen, wherever the
// keyboard focus was left by a click: on the language button (whose press
// would rewrite the user's language setting) or on the video area.
TEST_P(DesktopKeys, SpacePausesAndEscOnlyLeavesFullScreen) {
    kavtest::Xvfb xvfb;
    ASSERT_TRUE(xvfb.Running());
    XSession x;
    ASSERT_NE(x.Dpy(), nullptr);
    kavtest::TempDir home;
    std::unique_ptr<WindowManager> pWindowManager;
    if (GetParam()) {
        pWindowManager = std::make_unique<WindowManager>(x, home);
        if (!pWindowManager->Installed())
            GTEST_SKIP() << "openbox is not installed: the keys are tested without a window "
                            "manager only";
        ASSERT_TRUE(pWindowManager->Started()) << "openbox did not start";
    }
    kavtest::RecordingSpec spec;
    spec.width = 176;
    spec.height = 144;
    spec.seconds = 60;
    spec.audio = false;
    const std::string recording = kavtest::MakeRecording(home, spec);
    Program kavview({Kavview(), recording}, ProgramEnvironment(home), home.File("kavview.log"));
    Window dialog = 0;
    ASSERT_TRUE(
        WaitFor([&] { return (dialog = x.FindWindow(kavview.Pid(), recording)) != 0; }, 15s));
    Window video = 0;
    ASSERT_TRUE(WaitFor([&] { return (video = PlayingVideoArea(x, dialog)) != 0; }, 10s))
        << "no picture in the video area";
    if (!GetParam())
        x.Focus(dialog);

    // The language button, clicked; its message closed with Return.
    const std::string setting = home.File(".config/kavview/sysopn");
    const Window language = ControlAt(x, dialog, video, 260 + 33 / 2, 252 + 14 / 2);
    ASSERT_NE(language, 0u) << "no language button";
    ClickMiddle(x, language);
    Window box = 0;
    ASSERT_TRUE(WaitFor([&] { return (box = x.FindTopLevel(kavview.Pid(), "kavview")) != 0; }, 10s))
        << "no message after the language switch";
    const std::vector<uint8_t> switched = kavtest::ReadFile(setting);
    ASSERT_FALSE(switched.empty());
    if (!GetParam())
        x.Focus(box);
    x.PressKey(XK_Return);
    ASSERT_TRUE(WaitFor([&] { return x.FindTopLevel(kavview.Pid(), "kavview") == 0; }, 10s));
    if (!GetParam())
        x.Focus(dialog);

    // Space pauses and resumes; the setting stays as the one press left it.
    x.PressKey(XK_space);
    EXPECT_TRUE(WaitFor([&] { return PictureStill(x, video); }, 5s)) << "Space did not pause";
    x.PressKey(XK_space);
    EXPECT_TRUE(PictureMoves(x, video)) << "Space did not resume";
    EXPECT_EQ(kavtest::ReadFile(setting), switched) << "Space pressed the language button";
    EXPECT_EQ(x.FindTopLevel(kavview.Pid(), "kavview"), 0u) << "Space pressed a button";

    // Clicked, the video area has the keys.
    ClickMiddle(x, PictureWindow(x, video));
    x.PressKey(XK_space);
    EXPECT_TRUE(WaitFor([&] { return PictureStill(x, video); }, 5s));
    x.PressKey(XK_space);
    EXPECT_TRUE(PictureMoves(x, video));

    // Esc in the dialog does nothing; in full screen it comes back, and a
    // second quick press does nothing either.
    x.PressKey(XK_Escape);
    EXPECT_TRUE(PictureMoves(x, video));
    ASSERT_TRUE(kavview.Running()) << "Esc ended the player";
    const XSession::Rect rcScreen{0, 0, DisplayWidth(x.Dpy(), 0), DisplayHeight(x.Dpy(), 0)};
    x.PressKey(XK_f);
    ASSERT_TRUE(WaitFor([&] { return x.ScreenRect(video) == rcScreen; }, 5s)) << "F";
    if (!GetParam())
        x.Focus(video);
    x.PressKey(XK_Escape);
    x.PressKey(XK_Escape);
    ASSERT_TRUE(WaitFor([&] { return x.Parent(video) == dialog; }, 5s));
    EXPECT_TRUE(PictureMoves(x, video));
    ASSERT_TRUE(kavview.Running()) << "Esc ended the player";

    // Ctrl+Q ends it.
    if (!GetParam())
        x.Focus(dialog);
    x.PressKeys({XK_Control_L, XK_q});
    EXPECT_EQ(kavview.WaitExit(10s), 0);
}

INSTANTIATE_TEST_SUITE_P(Desktop, DesktopKeys, ::testing::Values(false, true),
                         [](const auto& info) {
                             return info.param ? "WithWindowManager" : "WithoutWindowManager";
                         });

INSTANTIATE_TEST_SUITE_P(Desktop, FullScreen, ::testing::Values(false, true), [](const auto& info) {
    return info.param ? "WithWindowManager" : "WithoutWindowManager";
});

// A recording of a white disc on black as the screen is to show it: round
// at the picture's shown size, so that a field picture (shown at twice its
// height) holds an ellipse half as high as it is wide.
std::string DiscRecording(const kavtest::TempDir& dir, int nWidth, int nHeight) {
    const int nShownHeight = 2 * nHeight <= nWidth ? 2 * nHeight : nHeight;
    const int nScale = nShownHeight / nHeight;
    const std::string name =
        dir.File("disc" + std::to_string(nWidth) + "x" + std::to_string(nHeight));
    const std::string source = "color=c=black:s=" + std::to_string(nWidth) + "x" +
                               std::to_string(nHeight) +
                               ":r=10:d=30,format=yuv420p,geq=lum='if(lt(" +
                               "hypot(X-W/2,(Y-H/2)*" + std::to_string(nScale) + ")," +
                               std::to_string(nShownHeight / 3) + "),235,16)':cb=128:cr=128";
    std::string output;
    if (kavtest::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i " +
                                kavtest::ShellQuote(source) + " -c:v ffv1 " +
                                kavtest::ShellQuote(name + ".mkv") + " 2>&1",
                            &output) != 0 ||
        kavtest::RunCommand(kavtest::ShellQuote(kavtest::BinDir() + "/kavmux") + " " +
                                kavtest::ShellQuote(name + ".mkv") + " " +
                                kavtest::ShellQuote(name + ".kav") + " 2>&1",
                            &output) != 0)
        ADD_FAILURE() << output;
    return name + ".kav";
}

// Width over height of the white pixels' bounding box; 0 when there are
// fewer than a few rows of them.
double DiscShape(const kavtest::RgbImage& image) {
    int nLeft = image.nWidth, nRight = -1, nTop = image.nHeight, nBottom = -1;
    for (int y = 0; y < image.nHeight; ++y)
        for (int x = 0; x < image.nWidth; ++x) {
            const uint8_t* p = image.At(x, y);
            if (p[0] > 180 && p[1] > 180 && p[2] > 180) {
                nLeft = std::min(nLeft, x);
                nRight = std::max(nRight, x);
                nTop = std::min(nTop, y);
                nBottom = std::max(nBottom, y);
            }
        }
    if (nBottom - nTop < 8)
        return 0;
    return double(nRight - nLeft + 1) / double(nBottom - nTop + 1);
}

bool Round(double dShape) {
    return dShape > 0.95 && dShape < 1.05;
}

// A circle stays a circle in the dialog and on the full screen, for HD,
// field (704x288, shown at twice its height) and D1 pictures; the context
// menu's choice fills the area instead.
TEST(Program, ThePictureKeepsItsShape) {
    kavtest::Xvfb xvfb;
    ASSERT_TRUE(xvfb.Running());
    XSession x;
    ASSERT_NE(x.Dpy(), nullptr);
    kavtest::TempDir home;
    const struct { int nWidth, nHeight; } cases[] = {{1280, 720}, {704, 288}, {704, 576}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.nWidth) + "x" + std::to_string(c.nHeight));
        const std::string recording = DiscRecording(home, c.nWidth, c.nHeight);
        Program kavview({Kavview(), recording}, ProgramEnvironment(home), home.File("kavview.log"));
        Window dialog = 0;
        ASSERT_TRUE(
            WaitFor([&] { return (dialog = x.FindWindow(kavview.Pid(), recording)) != 0; }, 15s));
        const Window video = TallestChild(x, dialog);
        ASSERT_NE(video, 0u);
        double dShape = 0;
        EXPECT_TRUE(WaitFor([&] { return Round(dShape = DiscShape(x.Grab(video))); }, 10s))
            << "in the dialog: " << dShape;

        x.Focus(dialog);
        x.PressKey(XK_f);
        const XSession::Rect rcScreen{0, 0, DisplayWidth(x.Dpy(), 0), DisplayHeight(x.Dpy(), 0)};
        ASSERT_TRUE(WaitFor([&] { return x.ScreenRect(video) == rcScreen; }, 5s));
        EXPECT_TRUE(WaitFor([&] { return Round(dShape = DiscShape(x.Grab(video))); }, 10s))
            << "full screen: " << dShape;
        x.Focus(video);
        x.PressKey(XK_Escape);
        ASSERT_TRUE(WaitFor([&] { return x.Parent(video) == dialog; }, 5s));

        // The first item of the context menu lets the picture fill the area.
        const XSession::Rect rcVideo = x.ScreenRect(video);
        x.RightClick(video, rcVideo.w / 2, rcVideo.h / 2);
        ASSERT_TRUE(WaitFor([&] { return x.PopupMenu(kavview.Pid()) != 0; }, 5s)) << "no menu";
        x.PressKey(XK_Down);
        x.PressKey(XK_Return);
        EXPECT_TRUE(WaitFor(
            [&] {
                dShape = DiscShape(x.Grab(video));
                return dShape > 0 && !Round(dShape);
            },
            10s))
            << "filling the area: " << dShape;
        x.AskToClose(dialog);
        EXPECT_EQ(kavview.WaitExit(10s), 0);
    }
}

// A recording of one flat colour, its stamps from llStart (microseconds
// since 1970) for nSeconds; parts of it as pieces one after another in one
// file, each from its own start, so that the stamps jump between them.
struct ColourPiece {
    int nFrom; // seconds after the grid's first stamp
    int nSeconds;
};

std::string ColourRecording(const kavtest::TempDir& dir, const std::string& colour, int64_t llBase,
                            const std::vector<ColourPiece>& pieces) {
    std::string output;
    std::string pieceFiles;
    for (size_t n = 0; n < pieces.size(); ++n) {
        const std::string name = dir.File(colour + std::to_string(n));
        const int64_t llStart = llBase / 1000000 + pieces[n].nFrom;
        if (kavtest::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i " +
                                    kavtest::ShellQuote("color=c=" + colour +
                                                        ":size=176x144:rate=25:duration=" +
                                                        std::to_string(pieces[n].nSeconds)) +
                                    " -c:v ffv1 " + kavtest::ShellQuote(name + ".mkv") + " 2>&1",
                                &output) != 0 ||
            kavtest::RunCommand(kavtest::ShellQuote(kavtest::BinDir() + "/kavmux") +
                                    " --start-time @" + std::to_string(llStart) + " " +
                                    kavtest::ShellQuote(name + ".mkv") + " " +
                                    kavtest::ShellQuote(name + ".kav") + " 2>&1",
                                &output) != 0)
            ADD_FAILURE() << output;
        pieceFiles += " " + kavtest::ShellQuote(name + ".kav");
    }
    // The format has no header: pieces put one after another are one file.
    const std::string recording = dir.File(colour + ".kav");
    if (kavtest::RunCommand("cat" + pieceFiles + " > " + kavtest::ShellQuote(recording), &output) !=
        0)
        ADD_FAILURE() << output;
    return recording;
}

// What a cell shows, told by its colour.
enum class Shows { Red, Lime, Blue, Yellow, NoRecording, Black, Other };

const char* Name(Shows shows) {
    switch (shows) {
    case Shows::Red:
        return "red";
    case Shows::Lime:
        return "lime";
    case Shows::Blue:
        return "blue";
    case Shows::Yellow:
        return "yellow";
    case Shows::NoRecording:
        return "no recording";
    case Shows::Black:
        return "black";
    case Shows::Other:
        break;
    }
    return "something else";
}

Shows Classify(const uint8_t* p) {
    const auto high = [](uint8_t v) { return v > 160; };
    const auto low = [](uint8_t v) { return v < 90; };
    if (high(p[0]) && low(p[1]) && low(p[2]))
        return Shows::Red;
    if (low(p[0]) && high(p[1]) && low(p[2]))
        return Shows::Lime;
    if (low(p[0]) && low(p[1]) && high(p[2]))
        return Shows::Blue;
    if (high(p[0]) && high(p[1]) && low(p[2]))
        return Shows::Yellow;
    // The flat grey of "No recording" (0x303030).
    if (std::abs(p[0] - 0x30) < 6 && std::abs(p[1] - 0x30) < 6 && std::abs(p[2] - 0x30) < 6)
        return Shows::NoRecording;
    if (p[0] < 12 && p[1] < 12 && p[2] < 12)
        return Shows::Black;
    return Shows::Other;
}

// What a cell window shows below its name strip: most of the points of a
// row a quarter of the way down its picture area (clear of the "No
// recording" text in the middle) agree.
Shows CellShows(const XSession& x, Window cell) {
    const kavtest::RgbImage image = x.Grab(cell);
    if (image.nWidth < 20 || image.nHeight < 40)
        return Shows::Other;
    const int y = image.nHeight / 3;
    int counts[7] = {};
    for (int i = 1; i < 10; ++i)
        ++counts[int(Classify(image.At(image.nWidth * i / 10, y)))];
    for (int n = 0; n < 7; ++n)
        if (counts[n] >= 7)
            return Shows(n);
    return Shows::Other;
}

// The grid's viewable cells, row by row from the top left.
std::vector<Window> Cells(const XSession& x, Window grid) {
    std::vector<Window> cells;
    for (Window child : x.Children(grid))
        if (x.Viewable(child))
            cells.push_back(child);
    std::sort(cells.begin(), cells.end(), [&](Window a, Window b) {
        const XSession::Rect ra = x.ScreenRect(a), rb = x.ScreenRect(b);
        return ra.y != rb.y ? ra.y < rb.y : ra.x < rb.x;
    });
    return cells;
}

// Types text into the window with the keyboard focus, with Shift where the
// keyboard needs it for a character.
void TypeText(XSession& x, const std::string& text) {
    for (char c : text) {
        const std::string name = c == '/'   ? "slash"
                                 : c == '.' ? "period"
                                 : c == '-' ? "minus"
                                 : c == '_' ? "underscore"
                                            : std::string(1, c);
        const KeySym nKey = XStringToKeysym(name.c_str());
        const KeyCode nCode = XKeysymToKeycode(x.Dpy(), nKey);
        const bool bShift = XkbKeycodeToKeysym(x.Dpy(), nCode, 0, 0) != nKey;
        if (bShift)
            XTestFakeKeyEvent(x.Dpy(), XKeysymToKeycode(x.Dpy(), XK_Shift_L), True, CurrentTime);
        XTestFakeKeyEvent(x.Dpy(), nCode, True, CurrentTime);
        XTestFakeKeyEvent(x.Dpy(), nCode, False, CurrentTime);
        if (bShift)
            XTestFakeKeyEvent(x.Dpy(), XKeysymToKeycode(x.Dpy(), XK_Shift_L), False, CurrentTime);
    }
    XSync(x.Dpy(), False);
}

// The dialog and its grid once the grid shows nCells cells: the top-level
// window of the process (a child of the root, or one that a window manager
// has taken in) whose tallest child has them; the time line of a folder is
// a window of its own.
bool FindGrid(const XSession& x, pid_t nPid, size_t nCells, Window* pDialog, Window* pGrid) {
    std::vector<Window> pending{x.Root()};
    while (!pending.empty()) {
        const Window window = pending.back();
        pending.pop_back();
        if (x.CardinalProperty(window, "_NET_WM_PID") == nPid && x.Viewable(window) &&
            (x.Parent(window) == x.Root() || x.HasProperty(window, "WM_STATE"))) {
            const Window grid = TallestChild(x, window);
            if (grid != 0 && Cells(x, grid).size() == nCells) {
                *pDialog = window;
                *pGrid = grid;
                return true;
            }
            continue;
        }
        for (Window child : x.Children(window))
            pending.push_back(child);
    }
    return false;
}

// A cell of the grid as the last run left it: a recording, or a channel of
// a recorder's folder.
struct KeptCell {
    std::string file;
    std::string folder;
    std::string channel;
};

// What every grid test starts from: a virtual X server with the test's own
// connection to it, a home folder, recordings of one flat colour stamped
// from one base time, and the grid that the last run left in the state
// file.
class Grid : public ::testing::Test {
protected:
    static constexpr int64_t kBase = 1800000000000000;

    void SetUp() override {
        ASSERT_TRUE(xvfb.Running());
        ASSERT_NE(x.Dpy(), nullptr);
    }

    std::string Colour(const std::string& colour, const std::vector<ColourPiece>& pieces) const {
        return ColourRecording(home, colour, kBase, pieces);
    }

    std::string StateFile() const { return home.File(".config/kavview/state"); }

    // A grid of nSide x nSide cells with these cells first, no cell's sound.
    void KeepGrid(int nSide, const std::vector<KeptCell>& cells) const {
        std::string text = "[grid]\nside=" + std::to_string(nSide) +
                           "\nsound=-1\ncells\\size=" + std::to_string(cells.size()) + "\n";
        for (size_t n = 0; n < cells.size(); ++n) {
            const std::string key = "cells\\" + std::to_string(n + 1) + "\\";
            if (!cells[n].file.empty())
                text += key + "file=" + cells[n].file + "\n";
            if (!cells[n].folder.empty())
                text += key + "folder=" + cells[n].folder + "\n" + key +
                        "channel=" + cells[n].channel + "\n";
        }
        std::filesystem::create_directories(home.File(".config/kavview"));
        kavtest::WriteFile(StateFile(), std::vector<uint8_t>(text.begin(), text.end()));
    }

    // The program, started with no recording; once it shows a grid of
    // nCells cells, dialog and grid are its windows (else both 0).
    std::unique_ptr<Program> Start(size_t nCells, const std::string& log) {
        dialog = grid = 0;
        auto program = std::make_unique<Program>(std::vector<std::string>{Kavview()},
                                                 ProgramEnvironment(home), home.File(log));
        if (!WaitFor([&] { return FindGrid(x, program->Pid(), nCells, &dialog, &grid); }, 30s))
            dialog = grid = 0;
        return program;
    }

    kavtest::Xvfb xvfb;
    XSession x;
    kavtest::TempDir home;
    Window dialog = 0;
    Window grid = 0;
};

// The grid as a user meets it, with four recordings whose stamps overlap in
// part: one from the grid's first stamp to its last, one that starts 15 s
// later, one with a gap of 30 s, one that ends early (the times looked at
// lie clear of their ends). At each group time
// (Home, then seeks of 10 s by the keys, the group paused with Space) each
// cell shows its recording's colour where that recording has a picture at
// or before the time, its last picture after its end, and "No recording"
// before its start and in its gap. Key 3 gives nine cells (the new ones
// empty), a double-click lets a cell fill the grid and back, an empty
// cell's menu opens a file into it, the grid's picture is one BMP of the
// cells at the same time, key 1 goes back to the single view, and what the
// grid held comes back at the next start.
TEST_F(Grid, CellsFollowTheGroupTimeAndComeBackAtTheNextStart) {
    struct Cell {
        std::string colour;
        Shows shows;
        std::vector<ColourPiece> pieces;
    };
    const std::vector<Cell> recordings = {
        {"red", Shows::Red, {{0, 90}}},
        {"lime", Shows::Lime, {{15, 75}}},
        {"blue", Shows::Blue, {{0, 25}, {55, 35}}},
        {"yellow", Shows::Yellow, {{0, 35}}},
    };
    std::vector<std::string> files;
    std::vector<KeptCell> kept;
    for (const Cell& cell : recordings) {
        files.push_back(Colour(cell.colour, cell.pieces));
        kept.push_back({files.back(), "", ""});
    }
    // What a cell shows at a time from the stamps written.
    const auto expected = [&](const Cell& cell, int nAt) {
        if (nAt < cell.pieces.front().nFrom)
            return Shows::NoRecording;
        for (size_t n = 0; n + 1 < cell.pieces.size(); ++n)
            if (nAt >= cell.pieces[n].nFrom + cell.pieces[n].nSeconds &&
                nAt < cell.pieces[n + 1].nFrom)
                return Shows::NoRecording;
        return cell.shows;
    };
    KeepGrid(2, kept);
    const std::string state = StateFile();

    auto program = Start(4, "kavview.log");
    ASSERT_NE(grid, 0u) << "no grid of four cells";
    x.Focus(dialog);
    x.PressKey(XK_space);
    x.PressKey(XK_Home);
    std::string seen;
    const auto cellsShow = [&](int nAt) {
        const std::vector<Window> cells = Cells(x, grid);
        if (cells.size() < recordings.size())
            return false;
        seen.clear();
        bool bAll = true;
        for (size_t n = 0; n < recordings.size(); ++n) {
            const Shows shows = CellShows(x, cells[n]);
            seen += std::string(Name(shows)) + " ";
            bAll = bAll && shows == expected(recordings[n], nAt);
        }
        return bAll;
    };
    for (int nAt = 0; nAt <= 70; nAt += 10) {
        EXPECT_TRUE(WaitFor([&] { return cellsShow(nAt); }, 10s))
            << "at " << nAt << " s the cells show " << seen;
        x.PressKeys({XK_Shift_L, XK_Right});
    }

    // Nine cells, the first four as they were and the others empty.
    x.PressKey(XK_3);
    ASSERT_TRUE(WaitFor([&] { return Cells(x, grid).size() == 9; }, 10s));
    x.PressKey(XK_Home);
    EXPECT_TRUE(WaitFor([&] { return cellsShow(0); }, 10s)) << "the cells show " << seen;
    const std::vector<Window> cells = Cells(x, grid);
    for (size_t n = recordings.size(); n < cells.size(); ++n)
        EXPECT_EQ(CellShows(x, cells[n]), Shows::Black) << "cell " << n;

    // A double-click lets a cell fill the grid, and another brings it back.
    const XSession::Rect rcCell = x.ScreenRect(cells[1]);
    x.DoubleClick(cells[1], rcCell.w / 2, rcCell.h / 2);
    EXPECT_TRUE(WaitFor(
        [&] {
            const std::vector<Window> shown = Cells(x, grid);
            return shown.size() == 1 && shown[0] == cells[1] &&
                   x.ScreenRect(cells[1]) == x.ScreenRect(grid);
        },
        10s))
        << "the cell did not fill the grid";
    x.DoubleClick(cells[1], x.ScreenRect(grid).w / 2, x.ScreenRect(grid).h / 2);
    EXPECT_TRUE(WaitFor(
        [&] { return Cells(x, grid).size() == 9 && x.ScreenRect(cells[1]) == rcCell; }, 10s))
        << "the cell did not come back";

    // The empty fifth cell's menu: its first item opens a file into it.
    const XSession::Rect rcFifth = x.ScreenRect(cells[4]);
    x.RightClick(cells[4], rcFifth.w / 2, rcFifth.h / 2);
    ASSERT_TRUE(WaitFor([&] { return x.PopupMenu(program->Pid()) != 0; }, 5s)) << "no menu";
    x.PressKey(XK_Down);
    x.PressKey(XK_Return);
    Window fileDialog = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            for (Window window : x.Children(x.Root()))
                if (window != dialog &&
                    x.CardinalProperty(window, "_NET_WM_PID") == program->Pid() &&
                    x.Viewable(window) && x.ScreenRect(window).w > 200)
                    fileDialog = window;
            return fileDialog != 0;
        },
        10s))
        << "no file dialog";
    x.Focus(fileDialog);
    TypeText(x, files[3]);
    x.PressKey(XK_Return);
    EXPECT_TRUE(WaitFor([&] { return CellShows(x, cells[4]) == Shows::Yellow; }, 10s))
        << "the file opened from the menu does not play in the cell";

    // The grid's picture, through the menu of a playing cell (its fourth
    // item), at the group time of the cells on screen.
    x.Focus(dialog);
    x.PressKey(XK_Home);
    ASSERT_TRUE(WaitFor([&] { return cellsShow(0); }, 10s)) << "the cells show " << seen;
    x.RightClick(cells[0], rcCell.w / 2, rcCell.h / 2);
    ASSERT_TRUE(WaitFor([&] { return x.PopupMenu(program->Pid()) != 0; }, 5s)) << "no menu";
    for (int i = 0; i < 4; ++i)
        x.PressKey(XK_Down);
    x.PressKey(XK_Return);
    std::string picture;
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::string folder = home.File("Pictures/BMPrecord");
            if (!std::filesystem::exists(folder))
                return false;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
                if (entry.path().filename() == "grid0.bmp")
                    picture = entry.path().string();
            return !picture.empty();
        },
        10s))
        << "no picture of the grid";
    // Nine cells of the pictures' size, 176x144, in a 24-bit BMP.
    const std::vector<uint8_t> bmp = kavtest::ReadFile(picture);
    ASSERT_GT(bmp.size(), 54u);
    const auto le32 = [&](size_t n) {
        return int32_t(bmp[n] | bmp[n + 1] << 8 | bmp[n + 2] << 16 | uint32_t(bmp[n + 3]) << 24);
    };
    const int nWidth = le32(18), nHeight = le32(22);
    EXPECT_EQ(nWidth, 3 * 176);
    EXPECT_EQ(std::abs(nHeight), 3 * 144);
    EXPECT_EQ(bmp[28], 24);
    const size_t nStride = (size_t(nWidth) * 3 + 3) / 4 * 4;
    const auto pixelShows = [&](int nX, int nY) {
        const size_t nRow = nHeight > 0 ? size_t(nHeight - 1 - nY) : size_t(nY);
        const size_t nAt = size_t(le32(10)) + nRow * nStride + size_t(nX) * 3;
        const uint8_t rgb[3] = {bmp[nAt + 2], bmp[nAt + 1], bmp[nAt]};
        return Classify(rgb);
    };
    const Shows composed[9] = {Shows::Red,    Shows::Black,  Shows::Blue,
                               Shows::Yellow, Shows::Yellow, Shows::Black,
                               Shows::Black,  Shows::Black,  Shows::Black};
    for (int n = 0; n < 9; ++n)
        EXPECT_EQ(pixelShows(n % 3 * 176 + 88, n / 3 * 144 + 72), composed[n])
            << "cell " << n << " of the grid's picture";
    // Its message is closed.
    Window box = 0;
    ASSERT_TRUE(
        WaitFor([&] { return (box = x.FindTopLevel(program->Pid(), "kavview")) != 0; }, 10s));
    x.Focus(box);
    x.PressKey(XK_Return);
    ASSERT_TRUE(WaitFor([&] { return x.FindTopLevel(program->Pid(), "kavview") == 0; }, 10s));

    // Key 1: the single view, the grid gone; 3 brings the grid back.
    x.Focus(dialog);
    x.PressKey(XK_1);
    EXPECT_TRUE(WaitFor([&] { return !x.Viewable(grid); }, 10s));
    x.PressKey(XK_3);
    EXPECT_TRUE(WaitFor([&] { return x.Viewable(grid) && Cells(x, grid).size() == 9; }, 10s));
    // M: the first cell's sound, kept for the next start.
    x.PressKey(XK_m);
    EXPECT_TRUE(WaitFor(
        [&] {
            const std::vector<uint8_t> bytes = kavtest::ReadFile(state);
            return std::string(bytes.begin(), bytes.end()).find("sound=0") != std::string::npos;
        },
        10s))
        << "M did not turn on the first cell's sound";
    x.AskToClose(dialog);
    EXPECT_EQ(program->WaitExit(10s), 0);

    // The next start shows the same grid, the file opened from the menu in
    // its cell.
    program = Start(9, "kavview2.log");
    ASSERT_NE(grid, 0u) << "the grid of nine cells did not come back";
    x.Focus(dialog);
    x.PressKey(XK_space);
    x.PressKey(XK_Home);
    EXPECT_TRUE(WaitFor([&] { return cellsShow(0); }, 10s)) << "the cells show " << seen;
    EXPECT_TRUE(WaitFor([&] { return CellShows(x, Cells(x, grid)[4]) == Shows::Yellow; }, 10s));
    x.AskToClose(dialog);
    EXPECT_EQ(program->WaitExit(10s), 0);
}

// A cell of a recorder's channel kept from the last run plays once its
// folder has been read again, from the channel's recording at the group's
// time: a seek into its second recording shows that one, and played on (at
// five times the speed) from its first recording it goes on into the second
// and the third.
TEST_F(Grid, AChannelPlaysAcrossItsRecordings) {
    std::filesystem::create_directories(home.File("recorder"));
    const std::string first = Colour("red", {{0, 20}});
    const std::string second = Colour("lime", {{20, 15}});
    const std::string third = Colour("yellow", {{35, 10}});
    std::filesystem::rename(first, home.File("recorder/1.kav"));
    std::filesystem::rename(second, home.File("recorder/2.kav"));
    std::filesystem::rename(third, home.File("recorder/3.kav"));
    const std::string other = Colour("blue", {{0, 40}});
    KeepGrid(2, {{"", home.File("recorder"), "0"}, {other, "", ""}});
    const auto kavview = Start(4, "kavview.log");
    ASSERT_NE(grid, 0u) << "no grid of four cells";
    const auto shows = [&](int nCell) { return CellShows(x, Cells(x, grid)[nCell]); };
    x.Focus(dialog);
    x.PressKey(XK_space);
    x.PressKey(XK_Home);
    EXPECT_TRUE(WaitFor([&] { return shows(0) == Shows::Red && shows(1) == Shows::Blue; }, 20s))
        << "the channel's first recording does not play: " << Name(shows(0));
    for (int i = 0; i < 3; ++i)
        x.PressKeys({XK_Shift_L, XK_Right});
    EXPECT_TRUE(WaitFor([&] { return shows(0) == Shows::Lime; }, 10s))
        << "a seek into the channel's second recording shows " << Name(shows(0));
    x.PressKey(XK_Home);
    x.PressKeys({XK_Shift_L, XK_Right});
    EXPECT_TRUE(WaitFor([&] { return shows(0) == Shows::Red; }, 10s)) << Name(shows(0));
    for (int i = 0; i < 4; ++i)
        x.PressKey(XK_bracketright);
    x.PressKey(XK_space);
    EXPECT_TRUE(WaitFor([&] { return shows(0) == Shows::Lime; }, 30s))
        << "played on, the channel does not go on into its second recording";
    EXPECT_TRUE(WaitFor([&] { return shows(0) == Shows::Yellow; }, 30s))
        << "played on, the channel does not go on into its third recording";
    x.AskToClose(dialog);
    EXPECT_EQ(kavview->WaitExit(10s), 0);
}

// The middle of a window, on the screen.
kavtest::XdndDrag::Point Middle(const XSession& x, Window window) {
    const XSession::Rect rc = x.ScreenRect(window);
    return {rc.x + rc.w / 2, rc.y + rc.h / 2};
}

// Recordings dragged onto the grid from another program, as from a file
// manager: the one let go over a cell plays in that cell and nowhere else,
// also when the drag came in over other cells and when the cell played
// something before; a drag of what is no file of this machine is refused
// and changes nothing.
TEST_F(Grid, ARecordingDroppedOnACellPlaysThere) {
    const std::string red = Colour("red", {{0, 60}});
    const std::string yellow = Colour("yellow", {{0, 60}});
    const std::string lime = Colour("lime", {{0, 60}});
    KeepGrid(2, {{red, "", ""}});
    const auto kavview = Start(4, "kavview.log");
    ASSERT_NE(grid, 0u) << "no grid of four cells";
    const std::vector<Window> cells = Cells(x, grid);
    std::string seen;
    const auto cellsShow = [&](const std::vector<Shows>& wanted) {
        seen.clear();
        bool bAll = true;
        for (size_t n = 0; n < wanted.size(); ++n) {
            const Shows shows = CellShows(x, cells[n]);
            seen += std::string(Name(shows)) + " ";
            bAll = bAll && shows == wanted[n];
        }
        return bAll;
    };
    ASSERT_TRUE(WaitFor(
        [&] {
            return cellsShow({Shows::Red, Shows::Black, Shows::Black, Shows::Black});
        },
        10s))
        << "the cells show " << seen;

    kavtest::XdndDrag drag;
    ASSERT_TRUE(drag.Ok());
    // In over the first cell, across the second, let go over the fourth.
    kavtest::XdndDrag::Outcome outcome =
        drag.Drag({Middle(x, cells[0]), Middle(x, cells[1]), Middle(x, cells[3])},
                  kavtest::UriList({yellow}));
    ASSERT_TRUE(outcome.bTarget) << "no window of the program takes drops";
    EXPECT_TRUE(outcome.bAccepted) << "the drop was refused";
    EXPECT_TRUE(outcome.bTaken) << "the drop was not taken";
    EXPECT_TRUE(WaitFor(
        [&] {
            return cellsShow({Shows::Red, Shows::Black, Shows::Black, Shows::Yellow});
        },
        10s))
        << "after the drop on the fourth cell the cells show " << seen;

    // On a cell that plays, the recording dropped takes the place of its own.
    outcome = drag.Drag({Middle(x, cells[0])}, kavtest::UriList({lime}));
    EXPECT_TRUE(outcome.bTaken) << "the drop on a playing cell was not taken";
    EXPECT_TRUE(WaitFor(
        [&] {
            return cellsShow({Shows::Lime, Shows::Black, Shows::Black, Shows::Yellow});
        },
        10s))
        << "after the drop on the first cell the cells show " << seen;

    outcome = drag.Drag({Middle(x, cells[1])}, "http://example.com/lime.kav\r\n");
    EXPECT_TRUE(outcome.bTarget);
    EXPECT_FALSE(outcome.bAccepted) << "a web address was taken for a recording";
    EXPECT_FALSE(outcome.bTaken);
    EXPECT_TRUE(cellsShow({Shows::Lime, Shows::Black, Shows::Black, Shows::Yellow}))
        << "after the refused drag the cells show " << seen;
    x.AskToClose(dialog);
    EXPECT_EQ(kavview->WaitExit(10s), 0);
}

// Whether the name strip at the top of a cell shows any text (light on its
// black).
bool Named(const XSession& x, Window cell) {
    const kavtest::RgbImage image = x.Grab(cell);
    const int nStrip = image.nHeight / 8;
    for (int y = 0; y < nStrip; ++y)
        for (int nX = 0; nX < image.nWidth; ++nX) {
            const uint8_t* p = image.At(nX, y);
            if (p[0] > 128 && p[1] > 128 && p[2] > 128)
                return true;
        }
    return false;
}

// The grid kept from the last run comes back although one of its
// recordings has been deleted since: the others play in their cells, and
// that one's cell is empty like a cell never used, naming nothing.
TEST_F(Grid, ComesBackWithoutARecordingDeletedSince) {
    const std::string red = Colour("red", {{0, 60}});
    const std::string lime = Colour("lime", {{0, 60}});
    const std::string blue = Colour("blue", {{0, 60}});
    KeepGrid(2, {{red, "", ""}, {lime, "", ""}, {blue, "", ""}});
    auto program = Start(4, "kavview.log");
    ASSERT_NE(grid, 0u) << "no grid of four cells";
    std::string seen;
    const auto cellsShow = [&](const std::vector<Shows>& wanted) {
        const std::vector<Window> cells = Cells(x, grid);
        seen.clear();
        bool bAll = cells.size() == wanted.size();
        for (size_t n = 0; n < wanted.size() && bAll; ++n) {
            const Shows shows = CellShows(x, cells[n]);
            seen += std::string(Name(shows)) + " ";
            bAll = shows == wanted[n];
        }
        return bAll;
    };
    ASSERT_TRUE(WaitFor(
        [&] {
            return cellsShow({Shows::Red, Shows::Lime, Shows::Blue, Shows::Black});
        },
        10s))
        << "the cells show " << seen;
    x.AskToClose(dialog);
    ASSERT_EQ(program->WaitExit(10s), 0);

    std::filesystem::remove(lime);
    program = Start(4, "kavview2.log");
    ASSERT_NE(grid, 0u) << "the grid of four cells did not come back";
    EXPECT_TRUE(WaitFor(
        [&] {
            return cellsShow({Shows::Red, Shows::Black, Shows::Blue, Shows::Black});
        },
        10s))
        << "the cells show " << seen;
    const std::vector<Window> cells = Cells(x, grid);
    EXPECT_TRUE(WaitFor([&] { return Named(x, cells[0]) && Named(x, cells[2]); }, 10s))
        << "a playing cell names nothing";
    EXPECT_FALSE(Named(x, cells[1])) << "the cell of the deleted recording names it";
    EXPECT_FALSE(Named(x, cells[3]));
    ASSERT_TRUE(program->Running());
    x.AskToClose(dialog);
    EXPECT_EQ(program->WaitExit(10s), 0);
}

// A recording dragged onto the player from another program, as from a file
// manager, plays in place of the one that played; a drag of what is no file
// of this machine is refused.
TEST(Program, ARecordingDroppedOnThePlayerPlaysInIt) {
    kavtest::Xvfb xvfb;
    ASSERT_TRUE(xvfb.Running());
    XSession x;
    ASSERT_NE(x.Dpy(), nullptr);
    kavtest::TempDir home;
    kavtest::RecordingSpec spec;
    spec.width = 176;
    spec.height = 144;
    spec.seconds = 30;
    spec.audio = false;
    const std::string recording = kavtest::MakeRecording(home, spec);
    const std::string yellow = ColourRecording(home, "yellow", 1800000000000000, {{0, 30}});
    Program kavview({Kavview(), recording}, ProgramEnvironment(home), home.File("kavview.log"));
    Window dialog = 0;
    ASSERT_TRUE(
        WaitFor([&] { return (dialog = x.FindWindow(kavview.Pid(), recording)) != 0; }, 15s));
    Window video = 0;
    ASSERT_TRUE(WaitFor([&] { return (video = PlayingVideoArea(x, dialog)) != 0; }, 10s))
        << "no picture in the video area";
    const auto pictureShows = [&] {
        const kavtest::RgbImage image = x.Grab(PictureWindow(x, video));
        return image.nWidth > 0 ? Classify(image.At(image.nWidth / 2, image.nHeight / 2))
                                : Shows::Other;
    };

    kavtest::XdndDrag drag;
    ASSERT_TRUE(drag.Ok());
    kavtest::XdndDrag::Outcome outcome =
        drag.Drag({Middle(x, video)}, "http://example.com/a.kav\r\n");
    ASSERT_TRUE(outcome.bTarget) << "no window of the program takes drops";
    EXPECT_FALSE(outcome.bAccepted) << "a web address was taken for a recording";
    outcome = drag.Drag({Middle(x, video)}, kavtest::UriList({yellow}));
    EXPECT_TRUE(outcome.bAccepted) << "the drop was refused";
    EXPECT_TRUE(outcome.bTaken) << "the drop was not taken";
    EXPECT_TRUE(WaitFor([&] { return x.Title(dialog) == yellow; }, 10s))
        << "the dialog is titled " << x.Title(dialog);
    EXPECT_TRUE(WaitFor([&] { return pictureShows() == Shows::Yellow; }, 10s))
        << "the picture shows " << Name(pictureShows());
    x.AskToClose(dialog);
    EXPECT_EQ(kavview.WaitExit(10s), 0);
}

class GridFullScreen : public Grid, public ::testing::WithParamInterface<bool> {};

// F and F11, and the window manager's full screen, let the whole grid fill
// the screen, as they do the single picture, its cells sharing the screen
// and playing there; Esc, or the same key again, brings it back to its
// place in the dialog, still playing.
TEST_P(GridFullScreen, TheKeysLetTheGridFillTheScreenAndEscBringsItBack) {
    std::unique_ptr<WindowManager> pWindowManager;
    if (GetParam()) {
        pWindowManager = std::make_unique<WindowManager>(x, home);
        if (!pWindowManager->Installed())
            GTEST_SKIP() << "openbox is not installed";
        ASSERT_TRUE(pWindowManager->Started()) << "openbox did not start";
    }
    KeepGrid(2, {{Colour("red", {{0, 90}}), "", ""}, {Colour("blue", {{0, 90}}), "", ""}});
    const auto kavview = Start(4, "kavview.log");
    ASSERT_NE(grid, 0u) << "no grid of four cells";
    const XSession::Rect rcHome = x.ScreenRect(grid);
    const XSession::Rect rcScreen{0, 0, DisplayWidth(x.Dpy(), 0), DisplayHeight(x.Dpy(), 0)};
    const auto playing = [&] {
        const std::vector<Window> cells = Cells(x, grid);
        return cells.size() == 4 && CellShows(x, cells[0]) == Shows::Red &&
               CellShows(x, cells[1]) == Shows::Blue && CellShows(x, cells[2]) == Shows::Black;
    };
    ASSERT_TRUE(WaitFor(playing, 10s)) << "the cells do not play";
    const auto fillsTheScreen = [&] {
        return x.Viewable(grid) && x.Parent(grid) != dialog && x.ScreenRect(grid) == rcScreen;
    };

    const struct {
        const char* pszName;
        std::function<void()> enter;
        KeySym nLeave;
        bool bWindowManager; // only a window manager takes it
    } cases[] = {
        {"F, then Esc", [&] { x.PressKey(XK_f); }, XK_Escape, false},
        {"F11 twice", [&] { x.PressKey(XK_F11); }, XK_F11, false},
        {"F11, then Esc", [&] { x.PressKey(XK_F11); }, XK_Escape, false},
        {"the window manager's full screen, then Esc",
         [&] { x.RequestState(dialog, "_NET_WM_STATE_FULLSCREEN", nullptr); }, XK_Escape, true},
    };
    for (const auto& c : cases) {
        if (c.bWindowManager && !GetParam())
            continue;
        SCOPED_TRACE(c.pszName);
        if (!GetParam())
            x.Focus(dialog);
        c.enter();
        ASSERT_TRUE(WaitFor(fillsTheScreen, 10s)) << "the grid did not fill the screen";
        // The last cell ends at the screen's bottom right corner.
        EXPECT_TRUE(WaitFor(
            [&] {
                const std::vector<Window> cells = Cells(x, grid);
                const XSession::Rect rc =
                    cells.empty() ? XSession::Rect() : x.ScreenRect(cells.back());
                return rc.x + rc.w == rcScreen.w && rc.y + rc.h == rcScreen.h;
            },
            10s))
            << "the cells do not share the screen";
        EXPECT_TRUE(WaitFor(playing, 10s)) << "the cells do not play on the full screen";
        if (!GetParam())
            x.Focus(grid);
        x.PressKey(c.nLeave);
        ASSERT_TRUE(WaitFor(
            [&] {
                return x.Viewable(grid) && x.Parent(grid) == dialog && x.ScreenRect(grid) == rcHome;
            },
            10s))
            << "the grid did not come back";
        EXPECT_TRUE(WaitFor(playing, 10s)) << "the cells do not play back in the dialog";
        ASSERT_TRUE(kavview->Running());
    }

    // Key 1 on the full screen: the single view, in the dialog.
    if (!GetParam())
        x.Focus(dialog);
    x.PressKey(XK_f);
    ASSERT_TRUE(WaitFor(fillsTheScreen, 10s)) << "the grid did not fill the screen";
    if (!GetParam())
        x.Focus(grid);
    x.PressKey(XK_1);
    EXPECT_TRUE(WaitFor([&] { return !x.Viewable(grid) && x.Parent(grid) == dialog; }, 10s))
        << "the grid stayed on the screen";
    x.AskToClose(dialog);
    EXPECT_EQ(kavview->WaitExit(10s), 0);
}

INSTANTIATE_TEST_SUITE_P(Desktop, GridFullScreen, ::testing::Values(false, true),
                         [](const auto& info) {
                             return info.param ? "WithWindowManager" : "WithoutWindowManager";
                         });

// Maximised by the window manager, the dialog gives the video area the room
// and the pictures go on; the window manager's full screen is the video's.
TEST(Program, MaximisedAndFullScreenAsTheWindowManagerAsks) {
    kavtest::Xvfb xvfb;
    ASSERT_TRUE(xvfb.Running());
    XSession x;
    ASSERT_NE(x.Dpy(), nullptr);
    kavtest::TempDir home;
    WindowManager windowManager(x, home);
    if (!windowManager.Installed())
        GTEST_SKIP() << "openbox is not installed: maximising needs a window manager";
    ASSERT_TRUE(windowManager.Started()) << "openbox did not start";
    kavtest::RecordingSpec spec;
    spec.width = 176;
    spec.height = 144;
    spec.seconds = 60;
    spec.audio = false;
    const std::string recording = kavtest::MakeRecording(home, spec);
    Program kavview({Kavview(), recording}, ProgramEnvironment(home), home.File("kavview.log"));
    Window dialog = 0;
    ASSERT_TRUE(
        WaitFor([&] { return (dialog = x.FindWindow(kavview.Pid(), recording)) != 0; }, 15s));
    Window video = 0;
    ASSERT_TRUE(WaitFor([&] { return (video = PlayingVideoArea(x, dialog)) != 0; }, 10s));
    const XSession::Rect rcFirst = x.ScreenRect(video);
    const XSession::Rect rcDialogFirst = x.ScreenRect(dialog);

    x.RequestState(dialog, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ");
    ASSERT_TRUE(WaitFor([&] { return x.ScreenRect(dialog).w > rcDialogFirst.w + 100; }, 10s))
        << "not maximised";
    const XSession::Rect rcDialog = x.ScreenRect(dialog);
    XSession::Rect rcVideo;
    EXPECT_TRUE(WaitFor(
        [&] {
            rcVideo = x.ScreenRect(video);
            return rcVideo.w == rcDialog.w &&
                   rcVideo.h == rcDialog.h - (rcDialogFirst.h - rcFirst.h);
        },
        10s))
        << rcVideo.w << "x" << rcVideo.h << " in " << rcDialog.w << "x" << rcDialog.h;
    EXPECT_TRUE(PictureMoves(x, video));

    x.RequestState(dialog, "_NET_WM_STATE_FULLSCREEN", nullptr);
    const XSession::Rect rcScreen{0, 0, DisplayWidth(x.Dpy(), 0), DisplayHeight(x.Dpy(), 0)};
    ASSERT_TRUE(
        WaitFor([&] { return x.Parent(video) != dialog && x.ScreenRect(video) == rcScreen; }, 10s))
        << "the video did not fill the screen";
    EXPECT_TRUE(PictureMoves(x, video));
    x.PressKey(XK_Escape);
    ASSERT_TRUE(WaitFor([&] { return x.Parent(video) == dialog; }, 10s));
    EXPECT_TRUE(WaitFor([&] { return x.ScreenRect(video).w == x.ScreenRect(dialog).w; }, 10s));
    EXPECT_TRUE(PictureMoves(x, video));
    x.AskToClose(dialog);
    EXPECT_EQ(kavview.WaitExit(10s), 0);
}

// Lines of a system call trace that name the path part.
int TraceLinesNaming(const std::string& trace, const std::string& part) {
    const std::vector<uint8_t> bytes = kavtest::ReadFile(trace);
    const std::string text(bytes.begin(), bytes.end());
    int nLines = 0;
    for (size_t nAt = 0; (nAt = text.find(part, nAt)) != std::string::npos; nAt += part.size())
        ++nLines;
    return nLines;
}

// The first child of a process, 0 while it has none.
pid_t FirstChild(pid_t nPid) {
    const std::string path =
        "/proc/" + std::to_string(nPid) + "/task/" + std::to_string(nPid) + "/children";
    const std::vector<uint8_t> bytes = kavtest::ReadFile(path);
    return static_cast<pid_t>(std::atol(std::string(bytes.begin(), bytes.end()).c_str()));
}

// In place of the snapshot folder, a file and then a link to nothing: Snap
// puts up a message and then leaves the place alone, where a watch for the
// picture would look at it every 100 ms. The program runs under strace, which
// writes down every file system call that names the place.
TEST(Program, SnapTellsWhenItsFolderCannotBeMadeAndLooksNoFurther) {
    kavtest::Xvfb xvfb;
    ASSERT_TRUE(xvfb.Running());
    XSession x;
    ASSERT_NE(x.Dpy(), nullptr);
    kavtest::TempDir home;
    kavtest::RecordingSpec spec;
    spec.width = 176;
    spec.height = 144;
    spec.seconds = 60;
    const std::string recording = kavtest::MakeRecording(home, spec);
    const std::string place = home.File("Pictures/BMPrecord");
    // The trace goes to standard error, unbuffered, into the program's log.
    const std::string trace = home.File("kavview.log");
    Program kavview({"/usr/bin/strace", "-f", "--seccomp-bpf", "-qq", "-e", "trace=%file",
                     Kavview(), recording},
                    ProgramEnvironment(home), trace);
    // Every file system call of its start (fonts, plugins) stops under the
    // trace: a busy machine makes that slow.
    constexpr auto kStartUnderTrace = 90s;
    pid_t nKavview = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            nKavview = FirstChild(kavview.Pid());
            return nKavview > 0;
        },
        30s));
    Window dialog = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            dialog = x.FindWindow(nKavview, recording);
            return dialog != 0;
        },
        kStartUnderTrace));
    Window video = 0;
    ASSERT_TRUE(
        WaitFor([&] { return (video = PlayingVideoArea(x, dialog)) != 0; }, kStartUnderTrace));
    // The middle of Snap in the dialog template.
    const Window snap = ControlAt(x, dialog, video, 228 + 29 / 2, 251 + 14 / 2);
    ASSERT_NE(snap, 0u) << "no Snap button";

    // A message box is a window of its own on the screen (native controls
    // carry the program's name too).
    auto messageBox = [&] { return x.FindTopLevel(nKavview, "kavview"); };
    const std::function<void()> blockers[] = {
        [&] { kavtest::WriteFile(place, {'x'}); },
        [&] { std::filesystem::create_symlink(home.File("nowhere"), place); },
    };
    for (const auto& block : blockers) {
        std::filesystem::remove_all(place);
        std::filesystem::create_directories(home.File("Pictures"));
        block();
        const int nBefore = TraceLinesNaming(trace, "BMPrecord");
        ClickMiddle(x, snap);
        Window box = 0;
        ASSERT_TRUE(WaitFor(
            [&] {
                box = messageBox();
                return box != 0;
            },
            10s))
            << "no message";
        // Making the folder was tried, and the trace shows it.
        const int nAfterSnap = TraceLinesNaming(trace, "BMPrecord");
        EXPECT_GT(nAfterSnap, nBefore);
        std::this_thread::sleep_for(1s);
        EXPECT_EQ(TraceLinesNaming(trace, "BMPrecord"), nAfterSnap)
            << "looked again with the message up";
        // Closed by the user, the message leaves nothing that looks on.
        x.AskToClose(box);
        ASSERT_TRUE(WaitFor([&] { return messageBox() == 0; }, 5s));
        std::this_thread::sleep_for(1s);
        EXPECT_EQ(TraceLinesNaming(trace, "BMPrecord"), nAfterSnap)
            << "looked again after the message";
        EXPECT_FALSE(std::filesystem::is_directory(place));
    }
    x.AskToClose(dialog);
    EXPECT_EQ(kavview.WaitExit(20s), 0);
}

// Runs kavview through the shell with a time limit; its exit status, or 124
// when the limit ended it.
int RunKavview(const kavtest::TempDir& home, const std::string& arguments, std::string* output,
               const std::string& setting = "") {
    std::string command = "env";
    for (const std::string& standard : ProgramEnvironment(home))
        command += " " + kavtest::ShellQuote(standard);
    if (!setting.empty())
        command += " " + kavtest::ShellQuote(setting);
    return kavtest::RunCommand(command + " timeout -s KILL 60 " + kavtest::ShellQuote(Kavview()) +
                                   " " + arguments + " 2>&1",
                               output);
}

TEST(Program, HelpAndVersionNeedNoDisplay) {
    kavtest::TempDir home;
    std::string output;
    EXPECT_EQ(RunKavview(home, "--help", &output), 0) << output;
    EXPECT_NE(output.find("--screenshot"), std::string::npos) << output;
    output.clear();
    ASSERT_EQ(std::getenv("DISPLAY"), nullptr);
    EXPECT_EQ(RunKavview(home, "--version", &output), 0) << output;
    EXPECT_NE(output.find(KAV_VERSION), std::string::npos) << output;
}

TEST(Program, ScreenshotOfAFileThatDoesNotOpenEndsWithAFailure) {
    kavtest::Xvfb xvfb;
    ASSERT_TRUE(xvfb.Running());
    kavtest::TempDir home;
    const std::string noise = home.File("noise.kav");
    kavtest::WriteFile(noise, std::vector<uint8_t>(5000, 0x5a));
    const std::string shot = home.File("shot.png");
    std::string output;
    const auto start = Clock::now();
    const int nStatus = RunKavview(home,
                                   "--screenshot " + kavtest::ShellQuote(shot) + " --after 1 " +
                                       kavtest::ShellQuote(noise),
                                   &output);
    // The message box about the file does not hold the program.
    EXPECT_LT(Clock::now() - start, 30s);
    EXPECT_NE(nStatus, 124) << output;
    EXPECT_NE(nStatus, 0) << output;
    EXPECT_GT(kavtest::ReadFile(shot).size(), 0u) << output;
    EXPECT_NE(output.find(noise), std::string::npos) << output;
}

TEST(Program, UsesX11UnlessTheUserChoseAPlatform) {
    // No X server: the program says so in one line, also with a recording
    // named and under Wayland, whose window ids are no X windows.
    kavtest::TempDir home;
    std::string output;
    for (const char* pszArguments : {"", "recording.kav"}) {
        output.clear();
        EXPECT_EQ(RunKavview(home, pszArguments, &output, "WAYLAND_DISPLAY=wayland-0"), 1);
        EXPECT_EQ(output, "kavview: no X display\n");
    }
    output.clear();
    EXPECT_NE(RunKavview(home, "", &output, "QT_QPA_PLATFORM=nosuchplatform"), 0);
    EXPECT_NE(output.find("nosuchplatform"), std::string::npos) << output;
    EXPECT_EQ(output.find("\"xcb\""), std::string::npos) << output;
}

// A recording whose every picture shows its second on the channel's time
// line as its grey level (48 + 7 x the second, so that black, where no
// picture is, is none), from 14:00:00 + nFirstSecond on.
std::string MakeGreyClock(const kavtest::TempDir& dir, const std::string& name, int nFirstSecond,
                          int nSeconds) {
    constexpr int64_t kBase = 1798120800LL * 1000000; // 2026-12-24 14:00:00 UTC
    const std::string source = dir.File(name + ".mkv");
    const std::string path = dir.File(name);
    const std::string graph =
        "color=c=black:size=176x144:rate=25:duration=" + std::to_string(nSeconds) +
        ",format=yuv420p,geq=lum='48+7*(" + std::to_string(nFirstSecond) +
        "+floor(T))':cb=128:cr=128";
    std::string out;
    // With sound, which makes the file long enough for the player to index.
    const std::string sound =
        "sine=frequency=1000:sample_rate=8000:duration=" + std::to_string(nSeconds);
    if (kavtest::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i " +
                                kavtest::ShellQuote(graph) + " -f lavfi -i " +
                                kavtest::ShellQuote(sound) + " -c:a pcm_s16le -c:v ffv1 " +
                                kavtest::ShellQuote(source) + " 2>&1",
                            &out) != 0 ||
        kavtest::RunCommand(kavtest::ShellQuote(kavtest::BinDir() + "/kavmux") +
                                " -y --start-time @0 --time-offset " +
                                std::to_string(kBase + nFirstSecond * int64_t(1000000)) + " " +
                                kavtest::ShellQuote(source) + " " + kavtest::ShellQuote(path) +
                                " 2>&1",
                            &out) != 0)
        ADD_FAILURE() << out;
    std::filesystem::remove(source);
    return path;
}

// The second that a grey picture shows (see MakeGreyClock), or -1.
int GreySecond(const kavtest::RgbImage& image) {
    if (image.nWidth < 4 || image.nHeight < 4)
        return -1;
    const uint8_t* p = image.At(image.nWidth / 2, image.nHeight / 2);
    if (std::abs(p[0] - p[1]) > 12 || std::abs(p[1] - p[2]) > 12)
        return -1;
    const double dLuma = 16 + p[1] * 219.0 / 255.0;
    return dLuma < 44 ? -1 : int(std::lround((dLuma - 48) / 7));
}

// The column of the panel's played-place line (its red), or -1.
int RedLineColumn(const kavtest::RgbImage& image, int nY) {
    for (int nX = 0; nX < image.nWidth; ++nX) {
        const uint8_t* p = image.At(nX, nY);
        if (p[0] > 200 && p[1] < 110 && p[2] < 110)
            return nX;
    }
    return -1;
}

// A viewable top-level window of the process of nPid (a child of the root:
// no window manager runs), no menu or tooltip, whose title passes the test;
// else 0.
Window TopLevelWhere(const XSession& x, pid_t nPid,
                     const std::function<bool(Window, const std::string&)>& test) {
    for (Window window : x.Children(x.Root())) {
        XWindowAttributes attributes{};
        if (x.CardinalProperty(window, "_NET_WM_PID") == nPid &&
            XGetWindowAttributes(x.Dpy(), window, &attributes) &&
            attributes.map_state == IsViewable && !attributes.override_redirect &&
            test(window, x.Title(window)))
            return window;
    }
    return 0;
}

// A recorder's folder through the program as a user meets it: Open folder
// from the dialog's menu, the folder typed into the file dialog, the channel
// on the time line panel zoomed in with the wheel, and a click on it at
// 14:00:01.5. Playing starts at the key frame before (the picture's second
// and the panel's played line both say so), goes on into the next recording
// with no gap and no notice, and past the gap into the third with a notice.
TEST(Program, AFolderPlaysFromWhereItsTimeLineIsClicked) {
    constexpr int64_t kSecond = 1000000;
    constexpr int64_t kBase = 1798120800LL * kSecond;
    kavtest::Xvfb xvfb;
    ASSERT_TRUE(xvfb.Running());
    XSession x;
    ASSERT_NE(x.Dpy(), nullptr);
    kavtest::TempDir home;
    std::filesystem::create_directories(home.File("nvr"));
    const std::string paths[3] = {MakeGreyClock(home, "nvr/a.kav", 0, 3),
                                  MakeGreyClock(home, "nvr/b.kav", 3, 3),
                                  MakeGreyClock(home, "nvr/c.kav", 20, 3)};
    std::vector<std::string> env = ProgramEnvironment(home);
    env.push_back("TZ=UTC");
    Program kavview({Kavview()}, env, home.File("kavview.log"));
    Window dialog = 0;
    // The dialog, and later the windows it opens, are told apart by what they
    // show rather than by their titles, which are in the user's language.
    ASSERT_TRUE(WaitFor(
        [&] {
            dialog = TopLevelWhere(x, kavview.Pid(),
                                   [](Window, const std::string& title) { return !title.empty(); });
            return dialog != 0;
        },
        15s));

    // Open folder, by its key in the dialog's menu.
    const XSession::Rect rcDialog = x.ScreenRect(dialog);
    x.RightClick(dialog, rcDialog.w / 2, rcDialog.h / 2);
    ASSERT_TRUE(WaitFor([&] { return x.PopupMenu(kavview.Pid()) != 0; }, 10s)) << "no menu";
    x.PressKey(XK_f);
    Window files = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            files = TopLevelWhere(x, kavview.Pid(), [&](Window window, const std::string& title) {
                return window != dialog && !title.empty();
            });
            return files != 0;
        },
        10s))
        << "no file dialog";
    x.Focus(files);
    x.PressKeys({XK_Control_L, XK_a});
    TypeText(x, home.File("nvr"));
    x.PressKey(XK_Return);

    // The time line: one channel, below the dialog so that neither hides the other.
    const std::string strFolderTitle = " - " + home.File("nvr");
    Window panel = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            panel = TopLevelWhere(x, kavview.Pid(), [&](Window, const std::string& title) {
                return title.size() > strFolderTitle.size() &&
                       title.compare(title.size() - strFolderTitle.size(), std::string::npos,
                                     strFolderTitle) == 0;
            });
            return panel != 0;
        },
        20s))
        << "no time line";
    XMoveWindow(x.Dpy(), panel, 0, rcDialog.y + rcDialog.h + 4);
    XSync(x.Dpy(), False);
    ASSERT_TRUE(WaitFor([&] { return x.ScreenRect(panel).y > rcDialog.y + rcDialog.h; }, 5s));
    const XSession::Rect rcPanel = x.ScreenRect(panel);
    constexpr int kNames = 56, kRuler = 22;
    const int nRowY = kRuler + 20; // a single channel's row is 40 pixels high

    // The panel's own scale, followed notch by notch: a day from midnight,
    // zoomed in keeping the time under the pointer, down to a minute.
    const int nWidth = rcPanel.w - kNames;
    int64_t llFrom = kBase - 14 * 3600 * kSecond, llSpan = 24 * 3600 * kSecond;
    auto timeAt = [&](int nX) { return llFrom + int64_t(double(llSpan) * nX / nWidth); };
    auto columnOf = [&](int64_t llTime) {
        return int(std::lround(double(llTime - llFrom) * nWidth / double(llSpan)));
    };
    const int64_t llClick = kBase + 1500000;
    while (llSpan > 60 * kSecond) {
        const int nX = std::clamp(columnOf(llClick), 0, nWidth - 1);
        Window nChild = 0;
        int nRootX = 0, nRootY = 0;
        XTranslateCoordinates(x.Dpy(), panel, x.Root(), kNames + nX, nRowY, &nRootX, &nRootY,
                              &nChild);
        XTestFakeMotionEvent(x.Dpy(), -1, nRootX, nRootY, CurrentTime);
        XTestFakeButtonEvent(x.Dpy(), 4, True, CurrentTime);
        XTestFakeButtonEvent(x.Dpy(), 4, False, CurrentTime);
        XSync(x.Dpy(), False);
        const int64_t llAnchor = timeAt(nX);
        llSpan = std::max<int64_t>(60 * kSecond, int64_t(double(llSpan) * 0.8));
        llFrom = llAnchor - int64_t(double(llSpan) * nX / nWidth);
    }
    // The channel's recordings stand where the scale puts them: a's first
    // column is a bar, the one before it and the gap after b are dark.
    auto barAt = [&](int64_t llTime) {
        const kavtest::RgbImage image = x.Grab(panel);
        const uint8_t* p = image.At(kNames + columnOf(llTime), nRowY);
        return p[2] > 80;
    };
    ASSERT_TRUE(WaitFor([&] { return barAt(kBase + 200000); }, 5s)) << "no bar for a";
    EXPECT_FALSE(barAt(kBase - 2 * kSecond));
    EXPECT_FALSE(barAt(kBase + 12 * kSecond));
    EXPECT_TRUE(barAt(kBase + 21 * kSecond));

    x.Click(panel, kNames + columnOf(llClick), nRowY);
    ASSERT_TRUE(WaitFor([&] { return x.Title(dialog) == paths[0]; }, 10s)) << "a did not play";

    // What the user sees, sampled until the third recording plays: the
    // picture's second, the played line's time, and any notice.
    struct Sample {
        int nSecond;
        int64_t llPlayed;
        bool bNotice;
    };
    std::vector<Sample> samples;
    const Window video = TallestChild(x, dialog);
    ASSERT_NE(video, 0u);
    WaitFor(
        [&] {
            const int nSecond = GreySecond(x.Grab(PictureWindow(x, video)));
            const int nLine = RedLineColumn(x.Grab(panel), nRowY);
            if (nSecond >= 0)
                samples.push_back({nSecond, nLine < 0 ? -1 : timeAt(nLine - kNames),
                                   x.PopupMenu(kavview.Pid()) != 0});
            return nSecond >= 21;
        },
        30s);
    ASSERT_FALSE(samples.empty());
    EXPECT_EQ(x.Title(dialog), paths[2]);
    bool bSeen[23] = {}, bPlayedThere[23] = {};
    int nLast = 0;
    for (const Sample& s : samples) {
        ASSERT_GE(s.nSecond, nLast) << "the pictures went back";
        ASSERT_LT(s.nSecond, 23);
        nLast = s.nSecond;
        bSeen[s.nSecond] = true;
        // The played line shows the picture's time, at least once a second
        // (it follows a tick of the dialog's timer behind).
        const double dPlayed = double(s.llPlayed - kBase) / kSecond;
        bPlayedThere[s.nSecond] |=
            s.llPlayed >= 0 && dPlayed > s.nSecond - 0.2 && dPlayed < s.nSecond + 1.2;
        // No notice from a into b; one comes as the gap is reached (the
        // reader opens c while b's last pictures are shown).
        if (s.nSecond < 5) {
            EXPECT_FALSE(s.bNotice) << "a notice at second " << s.nSecond;
        }
    }
    // From the key frame at 14:00:01 on, never before it; on from a into b
    // second by second; past the gap into c.
    EXPECT_FALSE(bSeen[0]);
    for (int nSecond = 1; nSecond < 23; ++nSecond) {
        const bool bRecorded = nSecond < 6 || nSecond >= 20;
        if (nSecond <= 5 || nSecond == 20) {
            EXPECT_TRUE(bSeen[nSecond]) << "second " << nSecond << " not seen";
        }
        if (!bRecorded) {
            EXPECT_FALSE(bSeen[nSecond]) << "second " << nSecond << " seen";
        }
        if (bSeen[nSecond] && nSecond < nLast) {
            EXPECT_TRUE(bPlayedThere[nSecond]) << "the played line never at second " << nSecond;
        }
    }
    EXPECT_TRUE(std::any_of(samples.begin(), samples.end(), [](const Sample& s) {
        return s.nSecond >= 20 && s.bNotice;
    })) << "the gap passed over was not told";
    x.AskToClose(dialog);
    EXPECT_EQ(kavview.WaitExit(10s), 0);
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Each test starts the X server it needs; the others run with none.
    unsetenv("DISPLAY");
    return RUN_ALL_TESTS();
}
