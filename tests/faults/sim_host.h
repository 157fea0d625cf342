#pragma once
// A host process in miniature for the fault tables: the simulator DLLs loaded afresh, a
// machine described, the readers enumerated, COM on the calling thread. Also the other
// process: the same executable started again, opening a reader of the same description.
#include <windows.h>

#include <string>

#include "support/host_library.h"
#include "support/program_run.h"

namespace rvtest {

// A machine of one healthy reader, every key at its default except what `extra` adds. Its
// serial number is this process's own, so that tests running side by side never meet at
// one reader's "in use" mark.
std::string OneReader(const std::string &extra = "", const std::string &machine = "");

class SimHost {
public:
    explicit SimHost(const std::string &description);
    ~SimHost();
    SimHost(const SimHost &) = delete;
    SimHost &operator=(const SimHost &) = delete;

    // Empty when the host is ready; otherwise what went wrong.
    const std::string &Error() const { return error_; }
    const RvuvcApi &Api() const { return lib_.Api(); }
    const RvsimApi &Sim() const { return lib_.Sim(); }

    // Describes the machine anew (the registry keeps its cameras) and enumerates.
    bool Reconfigure(const std::string &description);
    void Enumerate() { Api().camera_device_enumerate(nullptr, 0); }
    camera *Camera(int index = 0) const { return Api().camera_get_by_index(index); }

    // Opens the reader, selects its first offered geometry (640x480x16 unless described
    // otherwise) and starts a capture with `buffers` buffers; true when all of it succeeded.
    bool StartStreaming(camera *cam, int width = 640, int height = 480, unsigned buffers = 3);
    // Streams 640x480 into one buffer and takes its frame: every later sample is dropped,
    // so callers can only wait. The buffer held, or null when any step failed.
    void *StartStreamingWithEveryBufferHeld(camera *cam);

private:
    HostLibrary lib_;
    std::string error_;
    bool com_ = false;
};

// Starts this executable again as a host of its own over `description` and opens reader
// `index` there: camera_open's answer as the code, or kNoExitCode when the child could not
// run or ended otherwise (the account says how). Without `with_com` the child never enters
// a COM apartment (and has no multithreaded apartment a thread could join implicitly).
ProgramExit OpenInOtherProcess(const std::string &description, int index = 0, bool with_com = true);

// Whether a frame of `length` bytes carries one sequence number at both ends, as every
// whole frame of the simulator does.
bool IsWholeFrame(const void *buffer, int length);

// The whole file, as bytes; empty when it cannot be read.
std::string ReadFile(const std::string &path);

// Writes text to a new file in the temporary folder and answers its path.
std::string WriteTempFile(const std::string &text, const char *prefix);

}  // namespace rvtest
