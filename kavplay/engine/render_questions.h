#pragma once

#include "engine/prev_frame_cache.h"
#include "engine/shown_picture.h"
#include "platform/event.h"

#include <condition_variable>
#include <mutex>

// Questions other threads put to the render thread, answered between two of
// its steps so that no picture is under way: one at a time, optionally with a
// kept picture for the render thread to present first. The asker waits for
// the answer.
class CRenderQuestions {
public:
    // wake is set whenever a question is put.
    explicit CRenderQuestions(CAutoResetEvent& wake) : m_Wake(wake) {}
    CRenderQuestions(const CRenderQuestions&) = delete;
    CRenderQuestions& operator=(const CRenderQuestions&) = delete;
    virtual ~CRenderQuestions() = default;

    // Any thread but the render thread. Puts the question (pKept: a picture
    // to present first, which must stay valid until this returns, or null)
    // and waits up to nWaitMs for the render thread to take it, then, without
    // limit, for its answer: 1 with *pAnswer set, or 0 (untouched, question
    // withdrawn) when it was not taken in time.
    int Ask(const SKeptPicture* pKept, int nWaitMs, SShownPictures* pAnswer);

    // Render thread, between two steps: when a question waits, calls
    // serve(kept picture or null), which presents the picture if there is one
    // and returns the SShownPictures that answer it.
    template <class Serve> void ServeBetweenSteps(Serve serve) {
        const SKeptPicture* kept;
        if (Take(&kept))
            Answer(serve(kept));
    }

private:
    bool Take(const SKeptPicture** ppKept);
    void Answer(const SShownPictures& answer);

    enum class State { None, Waiting, Taken, Done };
    CAutoResetEvent& m_Wake;
    std::mutex m_csAsk;
    std::condition_variable m_cvAsk;
    State m_State = State::None;
    const SKeptPicture* m_pKept = nullptr;
    SShownPictures m_Answer;
};
