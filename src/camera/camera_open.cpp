// Opening and closing a camera. NOT BUILT YET: answers "not opened" until the capture
// graph is built here.
#include "camera/camera.h"

int camera::Open() { return -1; }
void camera::Close() {}
bool camera::BindFilter(rv::ComPtr<IBaseFilter> &) { return false; }
HRESULT camera::sgAddFilters() { return E_NOTIMPL; }
HRESULT camera::sgConfigureGrabber() { return E_NOTIMPL; }
HRESULT camera::FindExtensionNode(IKsTopologyInfo *, ULONG *) { return E_NOTIMPL; }
