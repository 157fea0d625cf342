#pragma once
// The machine section of doctor: what Windows this is, which rvuvc.dll the host loads,
// whether the DirectShow classes the library builds its graphs from are there, the
// calling thread's COM state, and the tracing configuration as the library will read it.
#include "doctor_report.h"

namespace rvcap {

// The thread's COM state before rvcap enters an apartment: taken first, since entering
// one changes it.
Check ComStateOfThisThread();

// The machine checks, COM_STATE among them, in a COM apartment (the DirectShow classes
// are created).
void CheckMachine(DoctorReport &report, Check com_state);

// The tracing check (doctor_tracing.cpp).
Check TracingCheck();

}  // namespace rvcap
