// Questions to the render thread, answered between its steps: the handshake
// with a real render-side thread.
#include "engine/render_questions.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// The render side as the render thread runs it: woken by a question, it
// serves it between two steps, answering with the given pictures.
std::thread ServeQuestions(CAutoResetEvent& wake, CRenderQuestions& questions, int nQuestions,
                           SShownPictures answer, const SKeptPicture** ppPresented) {
    return std::thread([&wake, &questions, nQuestions, answer, ppPresented] {
        for (int i = 0; i < nQuestions; ++i) {
            wake.Wait();
            questions.ServeBetweenSteps([&](const SKeptPicture* kept) {
                *ppPresented = kept;
                SShownPictures given = answer;
                given.nCount += uint32_t(i);
                return given;
            });
        }
    });
}

class RenderQuestion : public ::testing::TestWithParam<bool> {};

TEST_P(RenderQuestion, IsAnsweredWithThePicturesShownAndPresentsTheKeptOne) {
    CAutoResetEvent wake;
    CRenderQuestions questions(wake);
    SKeptPicture kept;
    const SKeptPicture* pKept = GetParam() ? &kept : nullptr;
    const SKeptPicture* presented = &kept + 1; // neither answer
    std::thread render = ServeQuestions(wake, questions, 1, {7, 280000}, &presented);
    SShownPictures answer;
    EXPECT_EQ(questions.Ask(pKept, 60000, &answer), 1);
    render.join();
    EXPECT_EQ(presented, pKept);
    EXPECT_EQ(answer.nCount, 7u);
    EXPECT_EQ(answer.llTime, 280000);
}

INSTANTIATE_TEST_SUITE_P(WithKeptPicture, RenderQuestion, ::testing::Bool());

TEST(RenderQuestions, EachQuestionGetsItsOwnAnswer) {
    CAutoResetEvent wake;
    CRenderQuestions questions(wake);
    const SKeptPicture* presented = nullptr;
    std::thread render = ServeQuestions(wake, questions, 2, {1, 40000}, &presented);
    SShownPictures first, second;
    EXPECT_EQ(questions.Ask(nullptr, 60000, &first), 1);
    EXPECT_EQ(questions.Ask(nullptr, 60000, &second), 1);
    render.join();
    EXPECT_EQ(first.nCount, 1u);
    EXPECT_EQ(second.nCount, 2u);
}

TEST(RenderQuestions, AQuestionNotTakenInTimeIsWithdrawnAndAnswersNothing) {
    CAutoResetEvent wake;
    CRenderQuestions questions(wake);
    SShownPictures answer{99, 99};
    EXPECT_EQ(questions.Ask(nullptr, 0, &answer), 0);
    EXPECT_EQ(answer.nCount, 99u);
    EXPECT_EQ(answer.llTime, 99);
    EXPECT_TRUE(wake.WaitFor(0)); // the render thread was woken for it
    bool served = false;
    questions.ServeBetweenSteps([&](const SKeptPicture*) {
        served = true;
        return SShownPictures{};
    });
    EXPECT_FALSE(served);
}

TEST(RenderQuestions, NothingIsServedWithoutAQuestion) {
    CAutoResetEvent wake;
    CRenderQuestions questions(wake);
    bool served = false;
    questions.ServeBetweenSteps([&](const SKeptPicture*) {
        served = true;
        return SShownPictures{};
    });
    EXPECT_FALSE(served);
}

} // namespace
