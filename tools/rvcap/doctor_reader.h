#pragma once
// The section of one reader in doctor's report: identity, whether another process holds
// it, open, sizes, a measured stream, the extension unit, flash, close.
#include "doctor_report.h"
#include "rvuvc.h"

namespace rvcap {

struct DoctorOptions {
    double seconds = 5;        // how long the stream is measured
    int width = 0;             // 0: the largest size the reader offers
    int height = 0;
    double expected_fps = 30;  // the rate the reader is rated at
    int sensor_register = 0;   // the sensor register read (and timed)
};

void DiagnoseReader(DoctorReport &report, camera *cam, int index, const DoctorOptions &options);

}  // namespace rvcap
