// What the exports answer for what the camera reports: the library's own codes become
// their documented values, the extension unit's worker codes their documented answers,
// and no system failure passes for a documented value of another meaning.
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
        {rv::kReaderInUse, CAMERA_IN_USE, CAMERA_FAILED},
        {rv::kNoFrameYet, CAMERA_IMAGE_TIMEOUT, CAMERA_FAILED},
        {rv::kXuRequestFailed, CAMERA_FAILED, CAMERA_FAILED},
        // The worker's own codes are the extension unit's documented answers, and a plain
        // failure anywhere else.
        {rv::kXuNoResultInTime, CAMERA_FAILED, CAMERA_XU_NO_RESULT},
        {rv::kXuNoWorker, CAMERA_FAILED, CAMERA_XU_NO_WORKER},
        {rv::kXuWorkerOutOfMemory, CAMERA_FAILED, static_cast<int>(E_OUTOFMEMORY)},
        // The system's codes of the same values are a transfer's failure (its time-out, the
        // marked unit, no memory for the transfer) or a graph's: never the worker's answers.
        {HRESULT_FROM_WIN32(WAIT_TIMEOUT), CAMERA_FAILED, CAMERA_FAILED},
        {E_FAIL, CAMERA_FAILED, CAMERA_FAILED},
        {E_OUTOFMEMORY, CAMERA_FAILED, CAMERA_FAILED},
        // The system's "already exists" is what the in-use mutex reports, not "in use" itself.
        {HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS), CAMERA_FAILED, CAMERA_FAILED},
        {HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED), CAMERA_FAILED, CAMERA_FAILED},
        {E_POINTER, CAMERA_FAILED, CAMERA_FAILED},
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
