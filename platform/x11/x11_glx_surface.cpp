#define GL_GLEXT_PROTOTYPES 1

#include "x11_surfaces.h"

#include "x11_gl_thread.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <vector>

namespace {

const char* const kVertexShader = R"(#version 110
attribute vec2 aPos;
varying vec2 vTex;
void main() {
    vTex = vec2((aPos.x + 1.0) * 0.5, (1.0 - aPos.y) * 0.5);
    gl_Position = vec4(aPos, 0.0, 1.0);
}
)";

// What both fragment shaders share, so that a picture comes out the same
// whichever way it came: the pixel nearest the fragment's centre, found in
// texels of two pixels each, and its BT.601 video-range conversion.
const char* const kFragmentCommon = R"(#version 110
uniform vec2 uSize;
uniform float uTexels;
varying vec2 vTex;
float Column() {
    return clamp(floor(vTex.x * uSize.x), 0.0, uSize.x - 1.0);
}
float Row() {
    return clamp(floor(vTex.y * uSize.y), 0.0, uSize.y - 1.0);
}
vec4 Rgb(float luma, float cb, float cr) {
    float yy = 1.16438 * (luma - 16.0 / 255.0);
    float u = cb - 128.0 / 255.0;
    float v = cr - 128.0 / 255.0;
    return vec4(yy + 1.59602 * v, yy - 0.81297 * v - 0.39177 * u, yy + 2.01723 * u, 1.0);
}
)";

// Each texel holds one UYVY pair (R = U, G = Y0, B = V, A = Y1).
const char* const kUyvyShader = R"(
uniform sampler2D uTex;
void main() {
    float x = Column();
    float y = Row();
    float pair = floor(x * 0.5);
    vec4 t = texture2D(uTex, vec2((pair + 0.5) / uTexels, (y + 0.5) / uSize.y));
    gl_FragColor = Rgb((x - 2.0 * pair) < 0.5 ? t.g : t.a, t.r, t.b);
}
)";

// Each luma texel holds two pixels (L, A); the chroma planes a sample a
// texel, one row for two picture rows.
const char* const kPlanarShader = R"(
uniform sampler2D uY;
uniform sampler2D uU;
uniform sampler2D uV;
uniform float uChromaRows;
void main() {
    float x = Column();
    float y = Row();
    float pair = floor(x * 0.5);
    vec4 t = texture2D(uY, vec2((pair + 0.5) / uTexels, (y + 0.5) / uSize.y));
    vec2 c = vec2((pair + 0.5) / uTexels, (floor(y * 0.5) + 0.5) / uChromaRows);
    gl_FragColor = Rgb((x - 2.0 * pair) < 0.5 ? t.r : t.a, texture2D(uU, c).r, texture2D(uV, c).r);
}
)";

const GLfloat kQuad[8] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};

constexpr int kInset = 2;

// Takes every error flag GL has raised: whether there was one. Each piece of
// work on the shared context leaves it without flags for the next.
bool TakeGlErrors() {
    bool bAny = false;
    while (glGetError() != GL_NO_ERROR)
        bAny = true;
    return bAny;
}

GLXFBConfig ChooseConfig(Display* pDisplay, int nScreen, int nDepth) {
    const int attribs[] = {GLX_X_RENDERABLE,
                           True,
                           GLX_DRAWABLE_TYPE,
                           GLX_WINDOW_BIT,
                           GLX_RENDER_TYPE,
                           GLX_RGBA_BIT,
                           GLX_DOUBLEBUFFER,
                           True,
                           GLX_RED_SIZE,
                           1,
                           GLX_GREEN_SIZE,
                           1,
                           GLX_BLUE_SIZE,
                           1,
                           None};
    int nCount = 0;
    GLXFBConfig* pConfigs = glXChooseFBConfig(pDisplay, nScreen, attribs, &nCount);
    if (!pConfigs)
        return nullptr;
    // A visual of the parent's depth draws without alpha surprises on the screen.
    GLXFBConfig chosen = nullptr;
    for (int i = 0; i < nCount && !chosen; ++i) {
        XVisualInfo* pVisual = glXGetVisualFromFBConfig(pDisplay, pConfigs[i]);
        if (pVisual && pVisual->depth == nDepth)
            chosen = pConfigs[i];
        if (pVisual)
            XFree(pVisual);
    }
    if (!chosen && nCount > 0)
        chosen = pConfigs[0];
    XFree(pConfigs);
    return chosen;
}

// Everything a surface draws runs on the server's GL thread, in the context
// that the thread keeps for the configuration; the surface's own GL objects
// are a program and a texture for UYVY pictures and a program and three
// plane textures for 4:2:0 ones. What becomes of the windows (the caller's
// resized, the child exposed) comes to the caller's thread on its own
// connection, the watch, so that the thread can sleep on it.
class CGlxSurface : public CDrawSurface {
public:
    CGlxSurface(std::shared_ptr<CGlThread> pThread, CX11Connection& watch, Window nParent,
                int nWidth, int nHeight)
        : m_pThread(std::move(pThread)), m_Watch(watch), m_nParent(nParent), m_nWidth(nWidth),
          m_nHeight(nHeight), m_nTexels((nWidth + 1) / 2), m_nChromaRows((nHeight + 1) / 2) {}
    ~CGlxSurface() override {
        m_pThread->Run([this] { Teardown(); });
        XSelectInput(m_Watch.Dpy(), m_nParent, NoEventMask);
        m_Watch.TakeErrors();
    }

    bool Build() {
        // Selected before the size is read: a later resize comes as an event.
        XSelectInput(m_Watch.Dpy(), m_nParent, StructureNotifyMask);
        m_Watch.TakeErrors();
        bool bBuilt = false;
        m_pThread->Run([this, &bBuilt] { bBuilt = BuildHere(); });
        WatchChild();
        return bBuilt;
    }

    int Show(const uint8_t* pPixels, int nPitch) override {
        return ShowWith([this, pPixels, nPitch] { UploadUyvy(pPixels, nPitch); });
    }

    int ShowPlanar(const SPlanarPixels& picture) override {
        return ShowWith([this, &picture] { UploadPlanar(picture); });
    }

    int EventFd() const override { return m_Watch.Fd(); }

    int TakeRedraw() override {
        if (m_Watch.Broken())
            return 0;
        bool bRedraw = false;
        XEvent event{};
        while (XCheckWindowEvent(m_Watch.Dpy(), m_nParent, StructureNotifyMask, &event))
            bRedraw = bRedraw || event.type == ConfigureNotify || event.type == MapNotify;
        if (m_nWatchedChild)
            while (XCheckWindowEvent(m_Watch.Dpy(), m_nWatchedChild, ExposureMask, &event))
                bRedraw = true;
        return bRedraw ? 1 : 0;
    }

private:
    // The child the GL thread made last is watched for exposures; a child
    // made anew after a failure is watched in its place.
    void WatchChild() {
        if (m_nChild == m_nWatchedChild || m_Watch.Broken())
            return;
        if (m_nChild)
            XSelectInput(m_Watch.Dpy(), m_nChild, ExposureMask);
        m_nWatchedChild = m_nChild;
        m_Watch.TakeErrors();
    }

    // Child window and GL objects, built afresh after any failure.
    bool BuildHere() {
        Display* pDisplay = Conn().Dpy();
        XWindowAttributes attr;
        if (!XGetWindowAttributes(pDisplay, m_nParent, &attr) || Conn().TakeErrors())
            return false;
        const int nScreen = XScreenNumberOfScreen(attr.screen);
        GLXFBConfig config = ChooseConfig(pDisplay, nScreen, attr.depth);
        if (!config)
            return false;
        XVisualInfo* pVisual = glXGetVisualFromFBConfig(pDisplay, config);
        if (!pVisual)
            return false;
        m_nColormap = XCreateColormap(pDisplay, m_nParent, pVisual->visual, AllocNone);
        XSetWindowAttributes set = {};
        set.colormap = m_nColormap;
        set.border_pixel = 0;
        set.background_pixel = 0;
        // No input is selected, so that it goes on to the caller's window; the
        // structure events tell when someone else destroys the child.
        set.event_mask = StructureNotifyMask;
        m_nChild =
            XCreateWindow(pDisplay, m_nParent, 0, 0, std::max(attr.width, 1),
                          std::max(attr.height, 1), 0, pVisual->depth, InputOutput, pVisual->visual,
                          CWColormap | CWBorderPixel | CWBackPixel | CWEventMask, &set);
        XFree(pVisual);
        m_nChildWidth = attr.width;
        m_nChildHeight = attr.height;
        if (Conn().TakeErrors())
            return false;
        m_Context = m_pThread->Context(config);
        if (!m_Context || !glXMakeCurrent(pDisplay, m_nChild, m_Context))
            return false;
        const bool bReady = BuildGl();
        glXMakeCurrent(pDisplay, None, nullptr);
        if (!bReady || Conn().TakeErrors())
            return false;
        XMapWindow(pDisplay, m_nChild);
        return Conn().TakeErrors() == 0;
    }

    // Runs upload (which binds a program and fills its textures) and draws,
    // on the GL thread.
    template <class Upload> int ShowWith(Upload upload) {
        int nShown = 0;
        m_pThread->Run([this, &upload, &nShown] { nShown = ShowHere(upload); });
        WatchChild();
        return nShown;
    }

    void UploadUyvy(const uint8_t* pPixels, int nPitch) {
        glUseProgram(m_nProgram);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, nPitch / 4);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, m_nTexture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, m_nTexels, m_nHeight, GL_RGBA, GL_UNSIGNED_BYTE,
                        pPixels);
    }

    // The V plane's last column of an odd width stays the neutral one
    // BuildGl put there: that pixel has no V of its own.
    void UploadPlanar(const SPlanarPixels& picture) {
        glUseProgram(m_nPlanarProgram);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        UploadPlane(2, m_aPlanes[2], m_nWidth / 2, picture.nChromaPitch, picture.pV);
        UploadPlane(1, m_aPlanes[1], m_nTexels, picture.nChromaPitch, picture.pU);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, m_aPlanes[0]);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, picture.nLumaPitch / 2);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, m_nTexels, m_nHeight, GL_LUMINANCE_ALPHA,
                        GL_UNSIGNED_BYTE, picture.pY);
    }

    void UploadPlane(int nUnit, GLuint nTexture, int nColumns, int nPitch, const uint8_t* pRows) {
        glActiveTexture(GL_TEXTURE0 + GLenum(nUnit));
        glBindTexture(GL_TEXTURE_2D, nTexture);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, nPitch);
        if (nColumns > 0)
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, nColumns, m_nChromaRows, GL_LUMINANCE,
                            GL_UNSIGNED_BYTE, pRows);
    }

    template <class Upload> int ShowHere(Upload& upload) {
        int nWidth, nHeight;
        if (!Conn().GetClientSize(m_nParent, &nWidth, &nHeight))
            return 0;
        // A child destroyed by someone else must not reach GL again: Mesa's
        // software path then swaps into a buffer of the dead window's size.
        // Its DestroyNotify is in the queue by now, before the geometry reply.
        if (m_nChild && TakeChildEvents(m_nChild)) {
            m_nChild = 0;
            Teardown();
            return 0;
        }
        if (!m_nProgram && !BuildHere()) {
            Teardown();
            return 0;
        }
        Display* pDisplay = Conn().Dpy();
        if (nWidth != m_nChildWidth || nHeight != m_nChildHeight) {
            XResizeWindow(pDisplay, m_nChild, nWidth, nHeight);
            m_nChildWidth = nWidth;
            m_nChildHeight = nHeight;
        }
        // The shared context is current only during this call: the next
        // surface binds it to its own window.
        if (!glXMakeCurrent(pDisplay, m_nChild, m_Context)) {
            Teardown();
            return 0;
        }
        upload();
        glViewport(0, 0, nWidth, nHeight);
        glClear(GL_COLOR_BUFFER_BIT);
        if (nWidth > 2 * kInset && nHeight > 2 * kInset) {
            glViewport(kInset, kInset, nWidth - 2 * kInset, nHeight - 2 * kInset);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
        glXSwapBuffers(pDisplay, m_nChild);
        const bool bGlOk = !TakeGlErrors();
        glXMakeCurrent(pDisplay, None, nullptr);
        if (Conn().TakeErrors() || !bGlOk) {
            Teardown();
            return 0;
        }
        return 1;
    }

    bool BuildGl() {
        const char* pszVersion = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        if (!pszVersion || std::atoi(pszVersion) < 2)
            return false;
        GLint nMaxTexture = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &nMaxTexture);
        if (nMaxTexture < std::max(m_nTexels, m_nHeight))
            return false;
        m_nProgram = Link(kUyvyShader);
        m_nPlanarProgram = Link(kPlanarShader);
        if (!m_nProgram || !m_nPlanarProgram)
            return false;
        glUseProgram(m_nProgram);
        glUniform1i(glGetUniformLocation(m_nProgram, "uTex"), 0);
        glUseProgram(m_nPlanarProgram);
        const char* const apPlanes[3] = {"uY", "uU", "uV"};
        for (int i = 0; i < 3; ++i)
            glUniform1i(glGetUniformLocation(m_nPlanarProgram, apPlanes[i]), i);
        glUniform1f(glGetUniformLocation(m_nPlanarProgram, "uChromaRows"),
                    static_cast<GLfloat>(m_nChromaRows));
        glGenTextures(1, &m_nTexture);
        MakeTexture(m_nTexture, GL_RGBA8, GL_RGBA, m_nTexels, m_nHeight);
        glGenTextures(3, m_aPlanes);
        MakeTexture(m_aPlanes[0], GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA, m_nTexels, m_nHeight);
        MakeTexture(m_aPlanes[1], GL_LUMINANCE8, GL_LUMINANCE, m_nTexels, m_nChromaRows);
        MakeTexture(m_aPlanes[2], GL_LUMINANCE8, GL_LUMINANCE, m_nTexels, m_nChromaRows);
        if (m_nWidth % 2) {
            const std::vector<uint8_t> neutral(size_t(m_nChromaRows), 0x80);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            glTexSubImage2D(GL_TEXTURE_2D, 0, m_nTexels - 1, 0, 1, m_nChromaRows, GL_LUMINANCE,
                            GL_UNSIGNED_BYTE, neutral.data());
        }
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, kQuad);
        glEnableVertexAttribArray(0);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        return !TakeGlErrors();
    }

    // A program of the vertex shader and the common part with pszFragment,
    // its size uniforms set; 0 when it does not link.
    GLuint Link(const char* pszFragment) {
        const GLuint nProgram = glCreateProgram();
        const char* const apVertex[1] = {kVertexShader};
        const char* const apFragment[2] = {kFragmentCommon, pszFragment};
        const GLuint nVertex = Compile(nProgram, GL_VERTEX_SHADER, apVertex, 1);
        const GLuint nFragment = Compile(nProgram, GL_FRAGMENT_SHADER, apFragment, 2);
        glBindAttribLocation(nProgram, 0, "aPos");
        glLinkProgram(nProgram);
        glDeleteShader(nVertex);
        glDeleteShader(nFragment);
        GLint nLinked = 0;
        glGetProgramiv(nProgram, GL_LINK_STATUS, &nLinked);
        if (!nLinked) {
            glDeleteProgram(nProgram);
            return 0;
        }
        glUseProgram(nProgram);
        glUniform2f(glGetUniformLocation(nProgram, "uSize"), static_cast<GLfloat>(m_nWidth),
                    static_cast<GLfloat>(m_nHeight));
        glUniform1f(glGetUniformLocation(nProgram, "uTexels"), static_cast<GLfloat>(m_nTexels));
        return nProgram;
    }

    static GLuint Compile(GLuint nProgram, GLenum nKind, const char* const* apSource, int nParts) {
        const GLuint nShader = glCreateShader(nKind);
        glShaderSource(nShader, nParts, apSource, nullptr);
        glCompileShader(nShader);
        glAttachShader(nProgram, nShader);
        return nShader;
    }

    // Nearest texels, clamped at the edges: every fragment reads one whole texel.
    static void MakeTexture(GLuint nTexture, GLint nInternal, GLenum nFormat, int nWidth,
                            int nHeight) {
        glBindTexture(GL_TEXTURE_2D, nTexture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, nInternal, nWidth, nHeight, 0, nFormat, GL_UNSIGNED_BYTE,
                     nullptr);
    }

    // Takes the queued structure events of `nChild`; whether it was destroyed.
    bool TakeChildEvents(Window nChild) {
        bool bDestroyed = false;
        XEvent event{};
        while (XCheckWindowEvent(Conn().Dpy(), nChild, StructureNotifyMask, &event))
            bDestroyed = bDestroyed || event.type == DestroyNotify;
        return bDestroyed;
    }

    // The GL objects are freed in the shared context, bound to the thread's
    // own window since the child may have gone (on a failed connection they
    // go with the context); the child window and colormap are ours.
    void Teardown() {
        Display* pDisplay = Conn().Dpy();
        const Window nChild = m_nChild;
        if (!Conn().Broken() && (m_nProgram || m_nPlanarProgram || m_nTexture || m_aPlanes[0]) &&
            m_pThread->MakeCurrentHome(m_Context)) {
            glDeleteTextures(1, &m_nTexture);
            glDeleteTextures(3, m_aPlanes);
            glDeleteProgram(m_nProgram);
            glDeleteProgram(m_nPlanarProgram);
            TakeGlErrors();
            glXMakeCurrent(pDisplay, None, nullptr);
        }
        if (nChild)
            XDestroyWindow(pDisplay, nChild);
        if (m_nColormap)
            XFreeColormap(pDisplay, m_nColormap);
        m_Context = nullptr;
        m_nChild = 0;
        m_nColormap = 0;
        m_nProgram = 0;
        m_nPlanarProgram = 0;
        m_nTexture = 0;
        std::fill(std::begin(m_aPlanes), std::end(m_aPlanes), 0u);
        Conn().TakeErrors();
        // After the sync above nothing more comes for the old child.
        if (nChild && !Conn().Broken())
            TakeChildEvents(nChild);
    }

    CX11Connection& Conn() { return m_pThread->Conn(); }

    const std::shared_ptr<CGlThread> m_pThread;
    CX11Connection& m_Watch;
    const Window m_nParent;
    const int m_nWidth;
    const int m_nHeight;
    const int m_nTexels;
    const int m_nChromaRows;
    Window m_nChild = 0;
    Colormap m_nColormap = 0;
    GLXContext m_Context = nullptr;
    GLuint m_nProgram = 0;
    GLuint m_nTexture = 0;
    GLuint m_nPlanarProgram = 0;
    GLuint m_aPlanes[3] = {}; // Y, U, V
    int m_nChildWidth = 0;
    int m_nChildHeight = 0;
    // The child whose exposures come on the watch (the caller's thread).
    Window m_nWatchedChild = 0;
};

} // namespace

bool GlxUsable(CX11Connection& conn, const XWindowAttributes& attr) {
    // Asked on the caller's connection first, so that a server without GLX
    // never gets a GL thread.
    int nOpcode, nEvent, nError;
    const bool bGlx = XQueryExtension(conn.Dpy(), "GLX", &nOpcode, &nEvent, &nError);
    if (conn.TakeErrors() || !bGlx)
        return false;
    const int nScreen = XScreenNumberOfScreen(attr.screen);
    const int nDepth = attr.depth;
    std::shared_ptr<CGlThread> pThread = CGlThread::ForDisplay();
    if (!pThread)
        return false;
    bool bUsable = false;
    pThread->Run([&pThread, nScreen, nDepth, &bUsable] {
        CX11Connection& glConn = pThread->Conn();
        Display* pDisplay = glConn.Dpy();
        int nGlxError, nGlxEvent, nMajor = 0, nMinor = 0;
        if (!glXQueryExtension(pDisplay, &nGlxError, &nGlxEvent) ||
            !glXQueryVersion(pDisplay, &nMajor, &nMinor) || nMajor * 10 + nMinor < 13)
            return;
        bUsable = ChooseConfig(pDisplay, nScreen, nDepth) != nullptr;
        bUsable = glConn.TakeErrors() == 0 && bUsable;
    });
    return bUsable;
}

std::unique_ptr<CDrawSurface> CreateGlxSurface(CX11Connection& watch, Window nWindow, int nWidth,
                                               int nHeight) {
    if (nWidth <= 0 || nHeight <= 0)
        return nullptr;
    std::shared_ptr<CGlThread> pThread = CGlThread::ForDisplay();
    if (!pThread)
        return nullptr;
    auto pSurface =
        std::make_unique<CGlxSurface>(std::move(pThread), watch, nWindow, nWidth, nHeight);
    if (!pSurface->Build())
        return nullptr;
    return pSurface;
}
