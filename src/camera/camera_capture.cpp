// Capture and frame queue. NOT BUILT YET: every operation answers its failure value.
#include "camera/camera.h"

int camera::StartCapture(unsigned int) { return -1; }
int camera::StopCapture() { return -1; }
int camera::GetImage(unsigned int, void **) { return -1; }
int camera::PutImage(void *) { return -1; }
int camera::FlushPipeline() { return 0; }
HRESULT camera::AddBuffer(double, BYTE *, LONG) { return S_OK; }
HRESULT STDMETHODCALLTYPE camera::SampleCB(double, IMediaSample *) { return S_OK; }
HRESULT STDMETHODCALLTYPE camera::BufferCB(double, BYTE *, LONG) { return S_OK; }
