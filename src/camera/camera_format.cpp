// Stream format. NOT BUILT YET: every operation answers -1.
#include "camera/camera.h"

int camera::GetStreamFormat(camera_format *) { return -1; }
int camera::SetStreamFormat(camera_format *) { return -1; }
