#define GL_GLEXT_PROTOTYPES 1

#include "x11_surfaces.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace {

// Each texel holds one UYVY pair (R = U, G = Y0, B = V, A = Y1); the fragment
// picks the pixel nearest its centre and converts it with BT.601 video range.
const char* const kVertexShader = R"(#version 110
attribute vec2 aPos;
varying vec2 vTex;
void main() {
    vTex = vec2((aPos.x + 1.0) * 0.5, (1.0 - aPos.y) * 0.5);
    gl_Position = vec4(aPos, 0.0, 1.0);
}
)";

const char* const kFragmentShader = R"(#version 110
uniform sampler2D uTex;
uniform vec2 uSize;
uniform float uTexels;
varying vec2 vTex;
void main() {
    float x = clamp(floor(vTex.x * uSize.x), 0.0, uSize.x - 1.0);
    float y = clamp(floor(vTex.y * uSize.y), 0.0, uSize.y - 1.0);
    float pair = floor(x * 0.5);
    vec4 t = texture2D(uTex, vec2((pair + 0.5) / uTexels, (y + 0.5) / uSize.y));
    float luma = (x - 2.0 * pair) < 0.5 ? t.g : t.a;
    float yy = 1.16438 * (luma - 16.0 / 255.0);
    float u = t.r - 128.0 / 255.0;
    float v = t.b - 128.0 / 255.0;
    gl_FragColor = vec4(yy + 1.59602 * v, yy - 0.81297 * v - 0.39177 * u, yy + 2.01723 * u, 1.0);
}
)";

const GLfloat kQuad[8] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};

constexpr int kInset = 2;

// Mesa's software driver sets up state shared by all its contexts when one is
// made or destroyed, and does not guard all of it: render threads of several
// playbacks make and destroy their contexts one at a time.
std::mutex s_SetupMutex;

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

class CGlxSurface : public CDrawSurface {
public:
    CGlxSurface(CX11Connection& conn, Window nParent, int nWidth, int nHeight)
        : m_Conn(conn), m_nParent(nParent), m_nWidth(nWidth), m_nHeight(nHeight),
          m_nTexels((nWidth + 1) / 2) {}
    ~CGlxSurface() override {
        Teardown();
        XSelectInput(m_Conn.Dpy(), m_nParent, NoEventMask);
        m_Conn.TakeErrors();
    }

    // Child window, context and GL objects, built afresh after any failure.
    bool Build() {
        std::lock_guard<std::mutex> lock(s_SetupMutex);
        Display* pDisplay = m_Conn.Dpy();
        XWindowAttributes attr;
        // Selected before the size is read: a later resize comes as an event.
        XSelectInput(pDisplay, m_nParent, StructureNotifyMask);
        if (!XGetWindowAttributes(pDisplay, m_nParent, &attr) || m_Conn.TakeErrors())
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
        // structure events tell when someone else destroys the child, its
        // exposures when what it showed is gone.
        set.event_mask = StructureNotifyMask | ExposureMask;
        m_nChild =
            XCreateWindow(pDisplay, m_nParent, 0, 0, std::max(attr.width, 1),
                          std::max(attr.height, 1), 0, pVisual->depth, InputOutput, pVisual->visual,
                          CWColormap | CWBorderPixel | CWBackPixel | CWEventMask, &set);
        XFree(pVisual);
        m_nChildWidth = attr.width;
        m_nChildHeight = attr.height;
        m_Context = glXCreateNewContext(pDisplay, config, GLX_RGBA_TYPE, nullptr, True);
        if (m_Conn.TakeErrors() || !m_Context)
            return false;
        if (!glXMakeCurrent(pDisplay, m_nChild, m_Context))
            return false;
        const bool bReady = BuildGl();
        glXMakeCurrent(pDisplay, None, nullptr);
        if (!bReady || m_Conn.TakeErrors())
            return false;
        XMapWindow(pDisplay, m_nChild);
        return m_Conn.TakeErrors() == 0;
    }

    int Show(const uint8_t* pPixels, int nPitch) override {
        int nWidth, nHeight;
        if (!m_Conn.GetClientSize(m_nParent, &nWidth, &nHeight))
            return 0;
        // A child destroyed by someone else must not reach GL again: Mesa's
        // software path then swaps into a buffer of the dead window's size.
        // Its DestroyNotify is in the queue by now, before the geometry reply.
        if (TakeEvents().bChildGone) {
            m_nChild = 0;
            Teardown();
            return 0;
        }
        if (!m_Context && !Build()) {
            Teardown();
            return 0;
        }
        Display* pDisplay = m_Conn.Dpy();
        if (nWidth != m_nChildWidth || nHeight != m_nChildHeight) {
            XResizeWindow(pDisplay, m_nChild, nWidth, nHeight);
            m_nChildWidth = nWidth;
            m_nChildHeight = nHeight;
        }
        // The context is current only during this call, so that no other thread
        // ever finds it bound here when the surface goes.
        if (!glXMakeCurrent(pDisplay, m_nChild, m_Context)) {
            Teardown();
            return 0;
        }
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, nPitch / 4);
        glBindTexture(GL_TEXTURE_2D, m_nTexture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, m_nTexels, m_nHeight, GL_RGBA, GL_UNSIGNED_BYTE,
                        pPixels);
        glViewport(0, 0, nWidth, nHeight);
        glClear(GL_COLOR_BUFFER_BIT);
        if (nWidth > 2 * kInset && nHeight > 2 * kInset) {
            glViewport(kInset, kInset, nWidth - 2 * kInset, nHeight - 2 * kInset);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
        glXSwapBuffers(pDisplay, m_nChild);
        const bool bGlOk = glGetError() == GL_NO_ERROR;
        glXMakeCurrent(pDisplay, None, nullptr);
        if (m_Conn.TakeErrors() || !bGlOk) {
            Teardown();
            return 0;
        }
        return 1;
    }

    int EventFd() const override { return m_Conn.Fd(); }

    int TakeRedraw() override {
        if (m_Conn.Broken())
            return 0;
        const SWindowNews news = TakeEvents();
        if (news.bChildGone) {
            m_nChild = 0;
            Teardown();
        }
        return news.bRedraw || news.bChildGone ? 1 : 0;
    }

private:
    struct SWindowNews {
        bool bChildGone = false;
        bool bRedraw = false; // the child exposed, or the caller's window resized
    };

    // Takes the queued events of the caller's window and of the child, so
    // that none piles up while pictures are shown.
    SWindowNews TakeEvents() {
        SWindowNews news;
        XEvent event{};
        while (XCheckWindowEvent(m_Conn.Dpy(), m_nParent, StructureNotifyMask, &event))
            news.bRedraw = news.bRedraw || (event.type == ConfigureNotify &&
                                            (event.xconfigure.width != m_nChildWidth ||
                                             event.xconfigure.height != m_nChildHeight));
        if (m_nChild) {
            bool bExposed = false;
            news.bChildGone = TakeChildEvents(m_nChild, &bExposed);
            news.bRedraw = news.bRedraw || bExposed;
        }
        return news;
    }

    bool BuildGl() {
        const char* pszVersion = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        if (!pszVersion || std::atoi(pszVersion) < 2)
            return false;
        GLint nMaxTexture = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &nMaxTexture);
        if (nMaxTexture < std::max(m_nTexels, m_nHeight))
            return false;
        m_nProgram = glCreateProgram();
        const GLuint nVertex = Compile(GL_VERTEX_SHADER, kVertexShader);
        const GLuint nFragment = Compile(GL_FRAGMENT_SHADER, kFragmentShader);
        glBindAttribLocation(m_nProgram, 0, "aPos");
        glLinkProgram(m_nProgram);
        glDeleteShader(nVertex);
        glDeleteShader(nFragment);
        GLint nLinked = 0;
        glGetProgramiv(m_nProgram, GL_LINK_STATUS, &nLinked);
        if (!nLinked)
            return false;
        glUseProgram(m_nProgram);
        glUniform1i(glGetUniformLocation(m_nProgram, "uTex"), 0);
        glUniform2f(glGetUniformLocation(m_nProgram, "uSize"), static_cast<GLfloat>(m_nWidth),
                    static_cast<GLfloat>(m_nHeight));
        glUniform1f(glGetUniformLocation(m_nProgram, "uTexels"), static_cast<GLfloat>(m_nTexels));
        glGenTextures(1, &m_nTexture);
        glBindTexture(GL_TEXTURE_2D, m_nTexture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, m_nTexels, m_nHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, kQuad);
        glEnableVertexAttribArray(0);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        return glGetError() == GL_NO_ERROR;
    }

    GLuint Compile(GLenum nKind, const char* pszSource) {
        const GLuint nShader = glCreateShader(nKind);
        glShaderSource(nShader, 1, &pszSource, nullptr);
        glCompileShader(nShader);
        glAttachShader(m_nProgram, nShader);
        return nShader;
    }

    // Takes the queued events of `nChild`; whether it was destroyed, and in
    // *pExposed whether it was exposed.
    bool TakeChildEvents(Window nChild, bool* pExposed) {
        bool bDestroyed = false;
        XEvent event{};
        while (
            XCheckWindowEvent(m_Conn.Dpy(), nChild, StructureNotifyMask | ExposureMask, &event)) {
            bDestroyed = bDestroyed || event.type == DestroyNotify;
            *pExposed = *pExposed || event.type == Expose;
        }
        return bDestroyed;
    }

    // GL objects go with their context; the child window and colormap are ours.
    void Teardown() {
        std::lock_guard<std::mutex> lock(s_SetupMutex);
        Display* pDisplay = m_Conn.Dpy();
        const Window nChild = m_nChild;
        if (m_Context)
            glXDestroyContext(pDisplay, m_Context);
        if (nChild)
            XDestroyWindow(pDisplay, nChild);
        if (m_nColormap)
            XFreeColormap(pDisplay, m_nColormap);
        m_Context = nullptr;
        m_nChild = 0;
        m_nColormap = 0;
        m_nProgram = 0;
        m_nTexture = 0;
        m_Conn.TakeErrors();
        // After the sync above nothing more comes for the old child.
        bool bExposed = false;
        if (nChild && !m_Conn.Broken())
            TakeChildEvents(nChild, &bExposed);
    }

    CX11Connection& m_Conn;
    const Window m_nParent;
    const int m_nWidth;
    const int m_nHeight;
    const int m_nTexels;
    Window m_nChild = 0;
    Colormap m_nColormap = 0;
    GLXContext m_Context = nullptr;
    GLuint m_nProgram = 0;
    GLuint m_nTexture = 0;
    int m_nChildWidth = 0;
    int m_nChildHeight = 0;
};

} // namespace

bool GlxUsable(CX11Connection& conn, const XWindowAttributes& attr) {
    Display* pDisplay = conn.Dpy();
    int nError, nEvent, nMajor = 0, nMinor = 0;
    if (!glXQueryExtension(pDisplay, &nError, &nEvent) ||
        !glXQueryVersion(pDisplay, &nMajor, &nMinor) || nMajor * 10 + nMinor < 13)
        return false;
    const bool bUsable = ChooseConfig(pDisplay, XScreenNumberOfScreen(attr.screen), attr.depth);
    return conn.TakeErrors() == 0 && bUsable;
}

std::unique_ptr<CDrawSurface> CreateGlxSurface(CX11Connection& conn, Window nWindow, int nWidth,
                                               int nHeight) {
    if (conn.Broken() || nWidth <= 0 || nHeight <= 0)
        return nullptr;
    auto pSurface = std::make_unique<CGlxSurface>(conn, nWindow, nWidth, nHeight);
    if (!pSurface->Build())
        return nullptr;
    return pSurface;
}
