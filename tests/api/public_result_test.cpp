// What the exports answer for what the camera reports: the library's own codes become
// their documented values, the extension unit's worker codes pass through, and no other
// system failure passes for a documented value of another meaning.
#include <gtest/gtest.h>

#include "api/public_result.h"
#include "common/hresult.h"
#include "rvuvc.h"

namespace {

struct ResultCase {
    HRESULT reported;
    int camera_answer;  // open, capture, frame and format exports
    int xu_answer;      // extension-unit exports
};

TEST(PublicResult, EachReportedCodeHasItsPublicValue)
{
    const ResultCase cases[] = {
        {S_OK, CAMERA_OK, 0},
        {rv::kAlreadyOpen, CAMERA_ALREADY_OPEN, 0},
        {rv::kReaderInUse, CAMERA_IN_USE, static_cast<int>(rv::kReaderInUse)},
        {rv::kNoFrameYet, CAMERA_IMAGE_TIMEOUT, static_cast<int>(rv::kNoFrameYet)},
        {rv::kXuRequestFailed, CAMERA_FAILED, CAMERA_FAILED},
        // The worker's codes are the extension unit's documented answers, and a plain
        // failure anywhere else: a graph that fails with either must not answer it.
        {HRESULT_FROM_WIN32(WAIT_TIMEOUT), CAMERA_FAILED, CAMERA_XU_NO_RESULT},
        {E_FAIL, CAMERA_FAILED, CAMERA_XU_NO_WORKER},
        // The system's "already exists" is what the in-use mutex reports, not "in use" itself.
        {HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS), CAMERA_FAILED, static_cast<int>(0x800700B7)},
        {E_OUTOFMEMORY, CAMERA_FAILED, static_cast<int>(E_OUTOFMEMORY)},
        {E_POINTER, CAMERA_FAILED, static_cast<int>(E_POINTER)},
    };
    for (const ResultCase &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "0x" << static_cast<unsigned long>(c.reported));
        EXPECT_EQ(rv::PublicResult(c.reported), c.camera_answer);
        EXPECT_EQ(rv::PublicXuValue(c.reported, 0), c.xu_answer);
    }
}

TEST(PublicResult, ASuccessAnswersItsValue)
{
    EXPECT_EQ(rv::PublicValue(S_OK, 614400), 614400);  // a frame's length
    EXPECT_EQ(rv::PublicValue(rv::kNoFrameYet, 614400), CAMERA_IMAGE_TIMEOUT);
    EXPECT_EQ(rv::PublicXuValue(S_OK, 255), 255);       // a register's value
    EXPECT_EQ(rv::PublicXuValue(rv::kXuRequestFailed, 255), CAMERA_FAILED);
}

}  // namespace
