#include "x11_gl_thread.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace {

// Mesa's software driver sets up state shared by all its screens and contexts
// when one is made or destroyed, and does not guard all of it: the GL threads
// set up, make and destroy them one at a time.
std::mutex s_SetupMutex;

// Pictures drawn one after another on one thread wait for the server in
// turn, which one thread cannot do for sixteen playbacks at 25 fps; every
// thread more keeps a context and the driver's rasterizer threads with their
// heaps, and more than two let memory creep up again over many playbacks.
constexpr int kThreadsPerServer = 2;

// The threads in use. Never destroyed: a thread may still be drawing while
// the process exits.
std::mutex& s_RegistryMutex = *new std::mutex;
std::vector<std::shared_ptr<CGlThread>>& s_Registry = *new std::vector<std::shared_ptr<CGlThread>>;

} // namespace

std::shared_ptr<CGlThread> CGlThread::ForDisplay() {
    const std::string name = XDisplayName(nullptr);
    // Held throughout, so that playbacks starting at once count each other.
    std::lock_guard<std::mutex> lock(s_RegistryMutex);
    std::erase_if(s_Registry, [&name](const std::shared_ptr<CGlThread>& pThread) {
        return pThread->m_Name != name && pThread.use_count() == 1;
    });
    for (;;) {
        std::shared_ptr<CGlThread>* pLeastUsed = nullptr;
        int nOfServer = 0;
        for (std::shared_ptr<CGlThread>& pThread : s_Registry) {
            if (pThread->m_Name != name)
                continue;
            ++nOfServer;
            if (!pLeastUsed || pThread.use_count() < pLeastUsed->use_count())
                pLeastUsed = &pThread;
        }
        if (!pLeastUsed || (pLeastUsed->use_count() > 1 && nOfServer < kThreadsPerServer)) {
            std::shared_ptr<CGlThread> pStarted = Start(name);
            if (pStarted)
                s_Registry.push_back(pStarted);
            return pStarted;
        }
        std::shared_ptr<CGlThread> pFound = *pLeastUsed;
        // A server that has gone while the thread was idle shows here.
        pFound->Run([&pFound] { pFound->Conn().TakeErrors(); });
        if (!pFound->Closed())
            return pFound;
        std::erase(s_Registry, pFound);
    }
}

std::shared_ptr<CGlThread> CGlThread::Start(const std::string& name) {
    std::unique_ptr<CX11Connection> pConn = CX11Connection::Open();
    if (!pConn)
        return nullptr;
    std::shared_ptr<CGlThread> pThread(new CGlThread(std::move(pConn), name));
    try {
        pThread->m_Thread = std::thread(&CGlThread::Loop, pThread.get());
    } catch (const std::system_error&) {
        return nullptr;
    }
    return pThread;
}

CGlThread::CGlThread(std::unique_ptr<CX11Connection> pConn, std::string name)
    : m_pConn(std::move(pConn)), m_Name(std::move(name)) {}

// Without a thread (it could not be started) the connection simply closes.
CGlThread::~CGlThread() {
    if (!m_Thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_bQuit = true;
    }
    m_Wake.notify_one();
    m_Thread.join();
}

void CGlThread::Submit(void (*pFn)(void*), void* pArg) {
    SRequest request{pFn, pArg};
    std::unique_lock<std::mutex> lock(m_Lock);
    if (m_pLast)
        m_pLast->pNext = &request;
    else
        m_pFirst = &request;
    m_pLast = &request;
    m_Wake.notify_one();
    m_Done.wait(lock, [&request] { return request.bDone; });
}

void CGlThread::Loop() {
    SetUpDriver();
    std::unique_lock<std::mutex> lock(m_Lock);
    for (;;) {
        m_Wake.wait(lock, [this] { return m_pFirst || m_bQuit; });
        if (!m_pFirst)
            break;
        SRequest* pRequest = m_pFirst;
        m_pFirst = pRequest->pNext;
        if (!m_pFirst)
            m_pLast = nullptr;
        lock.unlock();
        if (!Closed()) {
            pRequest->pFn(pRequest->pArg);
            // Closed at once, on this thread: the GL library's clean-up at
            // exit waits forever on a failed connection that is still open.
            if (m_pConn->Broken())
                Close();
        }
        lock.lock();
        pRequest->bDone = true;
        m_Done.notify_all();
    }
    lock.unlock();
    if (!Closed())
        Close();
}

// The driver sets up its screens with the first GLX call that reaches it on
// a connection.
void CGlThread::SetUpDriver() {
    {
        std::lock_guard<std::mutex> setup(s_SetupMutex);
        Display* pDisplay = m_pConn->Dpy();
        int nConfigs = 0;
        if (GLXFBConfig* pConfigs = glXGetFBConfigs(pDisplay, DefaultScreen(pDisplay), &nConfigs))
            XFree(pConfigs);
        m_pConn->TakeErrors();
    }
    if (m_pConn->Broken())
        Close();
}

GLXContext CGlThread::Context(GLXFBConfig config) {
    for (const SContext& c : m_Contexts)
        if (c.config == config)
            return c.context;
    std::lock_guard<std::mutex> setup(s_SetupMutex);
    Display* pDisplay = m_pConn->Dpy();
    XVisualInfo* pVisual = glXGetVisualFromFBConfig(pDisplay, config);
    if (!pVisual)
        return nullptr;
    const Window nRoot = RootWindow(pDisplay, pVisual->screen);
    SContext made{config, nullptr, 0, 0};
    made.nColormap = XCreateColormap(pDisplay, nRoot, pVisual->visual, AllocNone);
    XSetWindowAttributes set = {};
    set.colormap = made.nColormap;
    set.border_pixel = 0;
    made.nHome = XCreateWindow(pDisplay, nRoot, 0, 0, 1, 1, 0, pVisual->depth, InputOutput,
                               pVisual->visual, CWColormap | CWBorderPixel, &set);
    XFree(pVisual);
    made.context = glXCreateNewContext(pDisplay, config, GLX_RGBA_TYPE, nullptr, True);
    if (m_pConn->TakeErrors() || !made.context) {
        if (made.context)
            glXDestroyContext(pDisplay, made.context);
        XDestroyWindow(pDisplay, made.nHome);
        XFreeColormap(pDisplay, made.nColormap);
        m_pConn->TakeErrors();
        return nullptr;
    }
    m_Contexts.push_back(made);
    return made.context;
}

bool CGlThread::MakeCurrentHome(GLXContext context) {
    for (const SContext& c : m_Contexts)
        if (c.context == context)
            return glXMakeCurrent(m_pConn->Dpy(), c.nHome, context);
    return false;
}

void CGlThread::Close() {
    std::lock_guard<std::mutex> setup(s_SetupMutex);
    Display* pDisplay = m_pConn->Dpy();
    glXMakeCurrent(pDisplay, None, nullptr);
    for (const SContext& c : m_Contexts) {
        glXDestroyContext(pDisplay, c.context);
        XDestroyWindow(pDisplay, c.nHome);
        XFreeColormap(pDisplay, c.nColormap);
    }
    m_Contexts.clear();
    m_pConn.reset();
    m_bClosed.store(true, std::memory_order_release);
}
