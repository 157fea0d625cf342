#pragma once
// Extension-unit requests made to see how the unit answers rather than to use the answer:
// a failure becomes its sentence instead of ending the command, and round trips are
// timed.
#include <string>
#include <vector>

#include "rvuvc.h"

namespace rvcap {

struct XuAnswer {
    int value = -1;          // 0..255 when the request succeeded
    std::string failure;     // the sentence of the failure; empty on success
    bool Ok() const { return failure.empty(); }
};

// An extension-unit result (camera_xu_sensor_read, camera_xu_get_finger, ...) judged.
XuAnswer JudgeXu(int result);

struct XuLatency {
    std::vector<double> round_trips_ms;   // of the reads that succeeded, in order
    std::string failure;                  // the first failing read's sentence; the reads stop there
    double failed_after_ms = 0;           // how long that read took
    double MedianMs() const;
    double WorstMs() const;
};

// READS reads of sensor register REG, each timed.
XuLatency MeasureXuLatency(camera *cam, int reg, unsigned reads);

}  // namespace rvcap
