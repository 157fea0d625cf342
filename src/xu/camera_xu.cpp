// Sensor and flash operations. NOT BUILT YET: every operation answers -1.
#include "camera/camera.h"

int camera::XuSensorRead(int) { return -1; }
int camera::XuSensorWrite(int, int) { return -1; }
int camera::XuFlashRead(int, int, void *) { return -1; }
int camera::XuSensorReadThreadProc(const io_thread_data &) { return -1; }
int camera::XuSensorWriteThreadProc(const io_thread_data &) { return -1; }
HRESULT camera::RvKsProperty(KSP_NODE &, XuControlBlock &, ULONG *) { return E_INVALIDARG; }
