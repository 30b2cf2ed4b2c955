#pragma once

#include "x11_connection.h"

#include <GL/glx.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A thread that makes GL calls of the process for one X server, on a
// connection of its own, with one context per frame buffer configuration
// that all the pictures it draws share. Mesa starts its rasterizer threads
// and compiles its code per context, and each new thread that calls into
// the driver gets a heap of its own: with a few contexts made once and used
// from long-lived threads, playbacks that come and go leave no heaps behind.
// Xlib is not told to lock (XInitThreads is the host's choice), so the
// connection is only ever used on this thread.
class CGlThread {
public:
    // The least used of a few threads for the server of $DISPLAY, each
    // started when the others are all drawing and kept for the life of the
    // process; one whose connection has failed (a server gone, or a new one
    // under the same name) is replaced. nullptr without a server. Threads of
    // other servers that nothing uses any more end here.
    static std::shared_ptr<CGlThread> ForDisplay();
    CGlThread(const CGlThread&) = delete;
    CGlThread& operator=(const CGlThread&) = delete;
    // Destroys the contexts and closes the connection on the thread, then ends it.
    ~CGlThread();

    // Runs fn() on the thread and returns when it has run; on a connection
    // that has failed fn() is not run (what it made went with the
    // connection). Nothing is allocated: the request lives on the caller's stack.
    template <class F> void Run(F&& fn) {
        Submit([](void* p) { (*static_cast<F*>(p))(); }, &fn);
    }
    // The connection has failed and is closed: nothing more is drawn here.
    bool Closed() const { return m_bClosed.load(std::memory_order_acquire); }

    // The rest only inside Run.
    CX11Connection& Conn() { return *m_pConn; }
    // The shared context for `config`, current on nothing; made on first use.
    GLXContext Context(GLXFBConfig config);
    // Makes `context` current on a window of its own (for work that needs no
    // picture window, such as freeing objects of a window that has gone).
    bool MakeCurrentHome(GLXContext context);

private:
    struct SRequest {
        void (*pFn)(void*);
        void* pArg;
        bool bDone = false;
        SRequest* pNext = nullptr;
    };
    struct SContext {
        GLXFBConfig config;
        GLXContext context;
        Window nHome;
        Colormap nColormap;
    };

    CGlThread(std::unique_ptr<CX11Connection> pConn, std::string name);
    static std::shared_ptr<CGlThread> Start(const std::string& name);
    void Submit(void (*pFn)(void*), void* pArg);
    void Loop();
    void SetUpDriver();
    void Close();

    std::unique_ptr<CX11Connection> m_pConn;
    const std::string m_Name;
    std::vector<SContext> m_Contexts;
    std::mutex m_Lock;
    std::condition_variable m_Wake;
    std::condition_variable m_Done;
    SRequest* m_pFirst = nullptr;
    SRequest* m_pLast = nullptr;
    bool m_bQuit = false;
    std::atomic<bool> m_bClosed{false};
    std::thread m_Thread;
};
