#include "engine/render_questions.h"

#include <chrono>

int CRenderQuestions::Ask(const SKeptPicture* pKept, int nWaitMs, SShownPictures* pAnswer) {
    std::unique_lock<std::mutex> lock(m_csAsk);
    m_pKept = pKept;
    m_State = State::Waiting;
    m_Wake.Set();
    if (!m_cvAsk.wait_for(lock, std::chrono::milliseconds(nWaitMs),
                          [this] { return m_State != State::Waiting; })) {
        m_State = State::None;
        return 0;
    }
    // Taken: the render thread reads the picture until it is done.
    m_cvAsk.wait(lock, [this] { return m_State == State::Done; });
    m_State = State::None;
    *pAnswer = m_Answer;
    return 1;
}

bool CRenderQuestions::Take(const SKeptPicture** ppKept) {
    std::lock_guard<std::mutex> lock(m_csAsk);
    if (m_State != State::Waiting)
        return false;
    m_State = State::Taken;
    *ppKept = m_pKept;
    return true;
}

void CRenderQuestions::Answer(const SShownPictures& answer) {
    {
        // The render thread goes on presenting once the answer is given.
        std::lock_guard<std::mutex> lock(m_csAsk);
        m_Answer = answer;
        m_State = State::Done;
    }
    m_cvAsk.notify_all();
}
