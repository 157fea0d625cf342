#pragma once
// What ends an rvcap command: one sentence for the user and an exit code of its own for
// scripts. Every library failure value a command can meet is turned into one of these
// here, so the table in failures.cpp is the whole list.
#include <cstdio>
#include <exception>
#include <string>

namespace rvcap {

enum class Exit : int {
    kOk = 0,
    kInternal = 1,
    kUsage = 2,
    kComUnavailable = 3,
    kNoReaders = 10,
    kNoReaderAtIndex = 11,
    kNoReaderWithId = 12,
    kNoReaderWithSerial = 13,
    kNotOnSimulator = 14,
    kInUse = 20,
    kOpenFailed = 21,
    kReaderUnregistered = 22,
    kFormatNotOffered = 30,
    kFormatNotYuy2 = 31,
    kStartFailed = 40,
    kNoFrame = 41,
    kStreamLost = 42,
    kFrameSizeWrong = 43,
    kStopFailed = 44,
    kXuFailed = 50,
    kXuTimeout = 51,
    kXuNoWorker = 52,
    kXuUnexpected = 53,
    kFileWrite = 60,
    kPngEncode = 61,
    kDoctorWarnings = 70,
    kDoctorFailures = 71,
};

// Thrown by the checks below and by commands; main prints "rvcap: <sentence>" on stderr
// and exits with the code.
class Failure : public std::exception {
public:
    Failure(Exit code, std::string sentence) : code_(code), sentence_(std::move(sentence)) {}
    Exit Code() const { return code_; }
    const std::string &Sentence() const { return sentence_; }
    const char *what() const noexcept override { return sentence_.c_str(); }

private:
    Exit code_;
    std::string sentence_;
};

// Throws the failure CODE with the table's sentence for it, filled in with the arguments.
[[noreturn]] void Fail(Exit code, ...);

// The exit codes and what each means, for "rvcap --help".
void PrintExitCodes(std::FILE *out);

// Library results, checked: each returns on success and throws the matching failure
// otherwise.
void CheckOpen(int result);
void CheckSetFormat(int result, int width, int height);
void CheckStartCapture(int result);
void CheckStopCapture(int result);
// A camera_get_image result: the frame length on success.
int CheckFrame(int result, unsigned timeout_ms, int expected_length);
// An extension-unit result (sensor, finger, flash): the value (0..255) on success.
int CheckXu(int result);

}  // namespace rvcap
