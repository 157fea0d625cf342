#pragma once
// The benchmark's rows, one function per hot path. Each returns its row measured, or
// marked not available with the reason.
#include <string>
#include <vector>

#include "harness.h"
#include "sim_camera.h"

namespace bench {

// The reader every camera row uses: free-running frames and an extension unit that
// answers inside the call.
extern const char kBenchReader[];
// A sensor register of that reader with a known value, so a read can be checked.
inline constexpr int kProbeRegister = 0x0010;
inline constexpr int kProbeValue = 0x5A;

Row ExportCallRow(const Settings &settings);
std::vector<Row> TraceRows(const Settings &settings, const std::wstring &work_dir);
// Also gives the copy bandwidth it measured (bytes per ns), the pipeline row's limit.
Row FrameDeliveryRow(const Settings &settings, SimCamera &cam, double &copy_bytes_per_ns);
Row FrameHandOffRow(const Settings &settings, SimCamera &cam);
// delivery_ns: the frame delivery row's median, the camera's own share of each frame.
Row PipelineRow(const Settings &settings, SimCamera &cam, double copy_bytes_per_ns, double delivery_ns);
Row XuRoundTripRow(const Settings &settings, SimCamera &cam);
// Opens a reader of its own.
Row FrameHandOffUnderPollingRow(const Settings &settings);
// The simulated finger: master print generation, and one impression frame.
Row MasterPrintRow(const Settings &settings);
Row ImpressionFrameRow(const Settings &settings);
// The impressions' difficulty per profile: error rates of an independent matcher.
Row PrintAccuracyRow(const Settings &settings);

}  // namespace bench
