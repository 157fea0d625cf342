#pragma once
// The one place where what the camera's operations report (HRESULTs) becomes what hosts
// see (the values of rvuvc.h). The exports answer through it, and so do the tests that
// drive a camera directly, so both read a result the same way.
#include <windows.h>

#include "rvuvc.h"

struct camera;

namespace rv {

// S_OK and other successes: CAMERA_OK; kAlreadyOpen: CAMERA_ALREADY_OPEN; kReaderInUse:
// CAMERA_IN_USE; kNoFrameYet: CAMERA_IMAGE_TIMEOUT; any other failure: CAMERA_FAILED.
int PublicResult(HRESULT hr);
// A success's value (a frame's length), else the failure's public value.
int PublicValue(HRESULT hr, int value);
// An extension-unit answer: a success's value (a register's, 0 for a write, the flash
// read's last first byte); the worker's own failures: kXuNoResultInTime:
// CAMERA_XU_NO_RESULT, kXuNoWorker: CAMERA_XU_NO_WORKER, kXuWorkerOutOfMemory:
// E_OUTOFMEMORY; any other failure (a refusal, a transfer the system failed or timed out,
// the marked unit): CAMERA_FAILED.
int PublicXuValue(HRESULT hr, int value);

// A camera's operations with their public answers.
class CCameraAnswers {
public:
    explicit CCameraAnswers(camera &cam) : cam_(cam) {}

    int Open();
    int StartCapture(unsigned int buf_cnt);
    int StopCapture();
    // The frame's length in bytes, or a failure's value.
    int GetImage(unsigned int timeout_ms, void **image);
    int PutImage(void *image);
    int FlushPipeline();
    int GetStreamFormat(camera_format *format);
    int SetStreamFormat(camera_format *format);
    int XuSensorRead(int address);
    int XuSensorWrite(int address, int value);
    int XuFlashRead(int address, int length, void *destination);

private:
    camera &cam_;
};

inline CCameraAnswers Answers(camera &cam) { return CCameraAnswers(cam); }

}  // namespace rv
