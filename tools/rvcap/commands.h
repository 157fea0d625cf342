#pragma once
// The commands of rvcap. Each takes the words after its name and returns the process
// exit code, or throws a Failure (failures.h), which main turns into its sentence and
// exit code.
#include <string>
#include <vector>

namespace rvcap {

struct Command {
    const char *name;
    const char *summary;   // one line for "rvcap --help"
    const char *help;      // the whole text of "rvcap NAME --help"
    int (*run)(const std::vector<std::string> &words);
    // READER is a position in the simulator's description, which the help says itself, not
    // what kReaderHelp describes.
    bool reader_is_simulator_position = false;
};

extern const Command kListCommand;
extern const Command kFormatsCommand;
extern const Command kCaptureCommand;
extern const Command kSensorCommand;
extern const Command kFingerCommand;
extern const Command kFlashCommand;
extern const Command kDemoCommand;
extern const Command kTruthCommand;
extern const Command kViewCommand;
extern const Command kDoctorCommand;
extern const Command kRecordCommand;

// rvcap list, also the first step of the demo.
int ListCommand(const std::vector<std::string> &args);

// How the READER argument is written, for the help texts.
extern const char kReaderHelp[];

}  // namespace rvcap
