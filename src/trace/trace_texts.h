#pragma once
// The texts the trace carries: scope names and fixed lines, byte for byte. Trace readers,
// scripts and tests match on these, so they are listed once here and renaming code never
// changes a trace. Several keep older spellings (type names long gone, typos) for that
// reason; lines with arguments keep their printf format here too.
namespace rv::trace_text {

// One scope per export, named as the export.
namespace exports {
inline constexpr char kInit[] = "camera_init";
inline constexpr char kCleanup[] = "camera_cleanup";
inline constexpr char kDeviceEnumerate[] = "camera_device_enumerate";
inline constexpr char kDeviceCount[] = "camera_device_count";
inline constexpr char kGetByIndex[] = "camera_get_by_index";
inline constexpr char kGetByVidPid[] = "camera_get_by_vid_pid";
inline constexpr char kGetFilename[] = "camera_get_filename";
inline constexpr char kGetVid[] = "camera_get_vid";
inline constexpr char kGetPid[] = "camera_get_pid";
inline constexpr char kGetRevision[] = "camera_get_revision";
inline constexpr char kGetProductName[] = "camera_get_product_name";
inline constexpr char kGetManufacturerName[] = "camera_get_manufacturer_name";
inline constexpr char kGetSerialNumber[] = "camera_get_serialnumber";
inline constexpr char kOpen[] = "camera_open";
inline constexpr char kClose[] = "camera_close";
inline constexpr char kStartCapture[] = "camera_start_capture";
inline constexpr char kStopCapture[] = "camera_stop_capture";
inline constexpr char kGetImage[] = "camera_get_image";
inline constexpr char kPutImage[] = "camera_put_image";
inline constexpr char kFlush[] = "camera_flush";
inline constexpr char kGetFormat[] = "camera_get_format";
inline constexpr char kSetFormat[] = "camera_set_format";
inline constexpr char kGetFrameInterval[] = "camera_get_frame_interval";
inline constexpr char kSetFrameInterval[] = "camera_set_frame_interval";
inline constexpr char kGetControls[] = "camera_get_controls";
inline constexpr char kGetControlInfo[] = "camera_get_control_info";
inline constexpr char kGetControl[] = "camera_get_control";
inline constexpr char kSetControl[] = "camera_set_control";
inline constexpr char kButtonState[] = "camera_button_state";
inline constexpr char kWaitForButton[] = "camera_wait_for_button";
inline constexpr char kXuSensorRead[] = "camera_xu_sensor_read";
inline constexpr char kXuSensorWrite[] = "camera_xu_sensor_write";
inline constexpr char kXuFlashRead[] = "camera_xu_flash_read";
inline constexpr char kXuGetFinger[] = "camera_xu_get_finger";
inline constexpr char kXuSetFinger[] = "camera_xu_set_finger";
inline constexpr char kXuGetFlip[] = "camera_xu_get_flip";
inline constexpr char kXuSetFlip[] = "camera_xu_set_flip";
inline constexpr char kXuGetMirror[] = "camera_xu_get_mirror";
inline constexpr char kXuSetMirror[] = "camera_xu_set_mirror";
inline constexpr char kXuSetLedsMode[] = "camera_xu_set_leds_mode";
inline constexpr char kXuSetLeds[] = "camera_xu_set_leds";
// The flash read's summary, written under its export's scope.
inline constexpr char kFlashReadSummary[] = "length: %d, buffer: 0x%x, result: %d";
inline constexpr char kRefusedUnderLoaderLock[] =
    "refused inside the loader lock (called from a DllMain): no thread can start or end there";
}  // namespace exports

// Enumeration and a camera's life.
namespace device {
inline constexpr char kConstruct[] = "camera::camera";
inline constexpr char kDestroy[] = "camera::~camera";
inline constexpr char kPathTooLong[] = "device path longer than the camera can hold; device skipped";
// Each registered camera's device path, one line apiece.
inline constexpr char kRegisteredPath[] = "%s";
}  // namespace device

// Open and Close.
namespace open {
inline constexpr char kOpen[] = "camera::Open";
inline constexpr char kClose[] = "camera::Close";
inline constexpr char kOpened[] = "opened";
inline constexpr char kNotOpened[] = "!!! not opened";
inline constexpr char kInUse[] = "camera already in use";
inline constexpr char kMarkOfAnotherAccount[] = "the in-use mark of %s belongs to another account: ignored";
inline constexpr char kEveryMarkNameOfAnotherAccount[] =
    "every in-use name of %s belongs to another account: the reader is not marked in use";
inline constexpr char kNoRemovalNotifications[] =
    "removal notifications not available (%u): a loss is seen while streaming only";
inline constexpr char kReleasingInterfaces[] = "releasing DirectShow interfaces";
inline constexpr char kReleasingMutex[] = "releasing mutex";
inline constexpr char kReleased[] = "released";
inline constexpr char kCameraFound[] = "camera found, %s";
}  // namespace open

// Building and releasing the capture graph. The release lines name each interface as the
// fields holding them were once called.
namespace graph {
inline constexpr char kBindFilter[] = "camera::BindFilter";
inline constexpr char kAddFilters[] = "camera::sgAddFilters";
inline constexpr char kReleasedName[] = "%s";
inline constexpr char kOutputPin[] = "pCamOutPin";
inline constexpr char kMediaControl[] = "pMC";
inline constexpr char kSource[] = "pDF";
inline constexpr char kGraph[] = "pGB";
inline constexpr char kRenderer[] = "pNull";
inline constexpr char kBuilder[] = "pCapture";
inline constexpr char kGrabber[] = "pGrabber";
inline constexpr char kGrabberFilter[] = "pGrabberFilter";
inline constexpr char kKsControl[] = "pKsControl";
inline constexpr char kDevicePathFound[] = "device path found: %s";
inline constexpr char kBound[] = "bound ok";
inline constexpr char kOutputConnected[] = "output connected";
inline constexpr char kOutputNotConnected[] = "output not connected";
// "instatiate" as the trace has always spelt it.
inline constexpr char kNoFilterGraph[] = "can't instatiate FilterGraph";
inline constexpr char kNoDeviceEnum[] = "cannot instantiate SystemDeviceEnum";
inline constexpr char kNoVideoInputCategory[] = "cannot instantiate VideoInputDeviceCategory";
inline constexpr char kCannotBind[] = "cannot bind to object";
inline constexpr char kNoGraphBuilder[] = "can't instatiate CaptureGraphBuilder2";
inline constexpr char kNoVideoCaptureFilter[] = "can't add \"Video Capture\" filter";
inline constexpr char kNoMediaControl[] = "can't query IMediaControl";
inline constexpr char kNoSampleGrabber[] = "can't instatiate SampleGrabber";
inline constexpr char kNoSampleGrabberFilter[] = "can't add \"Sample Grabber\" filter";
inline constexpr char kNoSampleGrabberInterface[] = "can't query ISampleGrabber";
inline constexpr char kNoNullRenderer[] = "can't add \"NullRender\" filter";
}  // namespace graph

// Capture: start, stop, the hand-over of frames and the per-sample delivery.
namespace capture {
inline constexpr char kStartCapture[] = "camera::StartCapture";
inline constexpr char kStopCapture[] = "camera::StopCapture";
inline constexpr char kGetImage[] = "camera::GetImage";
inline constexpr char kPutImage[] = "camera::PutImage";
inline constexpr char kFlush[] = "camera::FlushPipeline";
inline constexpr char kAddBuffer[] = "camera::AddBuffer";
inline constexpr char kStarted[] = "capture started";
inline constexpr char kDeviceLost[] = "!!! device lost";
inline constexpr char kNotOpen[] = "!!! not open";
inline constexpr char kLeftRegistry[] = "!!! camera left the registry";
inline constexpr char kNoBufferAskedFor[] = "camera::StartCapture(): no buffer asked for";
inline constexpr char kFrameSizeOutOfRange[] = "camera::StartCapture(): frame size out of range";
inline constexpr char kCannotSetCallbackToStart[] = "camera::StartCapture(): can't set grabber callback";
inline constexpr char kCannotStart[] = "camera::StartCapture(): can't start capture";
inline constexpr char kCannotAllocate[] = "camera::StartCapture(): can't allocate buffers";
inline constexpr char kCannotStop[] = "can't stop capture";
inline constexpr char kCannotClearCallback[] = "can't set grabber callback";
inline constexpr char kBuffersReady[] = "start_capture: buf_cnt=%d, free=%d, used=%d";
inline constexpr char kGivenBack[] = "buffer: %p";
inline constexpr char kNotHandedOut[] = "camera::PutImage(): not a buffer handed out by this camera";
inline constexpr char kSizeMismatch[] = "expected buffer size: %d, received buffer size: %d";
inline constexpr char kSizeMismatchError[] = "camera::AddBuffer(): buffer size does not match";
inline constexpr char kGotBuffer[] = "got buffer, prev-count: %d";
inline constexpr char kDropOldest[] = "no free space, remove the oldest buffer";
inline constexpr char kNothingToDrop[] = "no buffer in used_list neither";
inline constexpr char kInserted[] = "inserted buffer: 0x%x";
// (1): a frame was waiting; (2): one arrived during the wait.
inline constexpr char kHandedOutWaiting[] = "(1) buffer: %p, %d bytes";
inline constexpr char kHandedOutArrived[] = "(2) buffer: %p, %d bytes";
inline constexpr char kNoBufferAvailable[] = "camera::GetImage, no buffer available";
inline constexpr char kGetImageDeviceLost[] = "camera::GetImage, device lost";
inline constexpr char kEmptyBuffer[] = "!!! buffer of size 0";
inline constexpr char kWaitFailed[] = "!!! failure, wait result: %d";
inline constexpr char kStoppedWhileWaiting[] = "!!! capture stopped while waiting";
inline constexpr char kClosedWhileWaiting[] = "!!! closed while waiting";
}  // namespace capture

// The extension unit: the host's calls, the worker that carries them and the transport.
namespace xu {
inline constexpr char kSensorRead[] = "camera::XuSensorRead";
inline constexpr char kSensorWrite[] = "camera::XuSensorWrite";
inline constexpr char kFlashRead[] = "camera::XuFlashRead";
inline constexpr char kSensorReadOnWorker[] = "camera::XuSensorReadThreadProc";
inline constexpr char kSensorWriteOnWorker[] = "camera::XuSensorWriteThreadProc";
inline constexpr char kQueueRead[] = "queue io read worker thread";
// The flash read's own line differs from the sensor read's by its full stop.
inline constexpr char kQueueFlashRead[] = "queue io read worker thread.";
// Written from the channel but named for the camera, as it always was.
inline constexpr char kTransport[] = "camera::RvKsProperty";
inline constexpr char kCancelledStillPending[] = "!!! cancelled request still pending";
inline constexpr char kDeviceIoControlFailed[] = "DeviceIoControl() failed, error: 0x%x";
inline constexpr char kTimeout[] = "!!! timeout";
inline constexpr char kOperationFailed[] = "!!! operation failed";
inline constexpr char kWorkerStop[] = "CRvWorkingThread::Stop";
inline constexpr char kFireEventAndWait[] = "CRvWorkingThread::FireEventAndWait";
inline constexpr char kWorkerRun[] = "CRvWorkingThread::Run";
inline constexpr char kCancelPending[] = "camera::CancelPendingOperation";
inline constexpr char kCannotStopWorker[] = "!!! cannot stop worker, terminating";
// The error line of a call given up on, unlike the scope, with its parentheses.
inline constexpr char kAbandoned[] = "CRvWorkingThread::FireEventAndWait()";
}  // namespace xu

// The simulated device seam.
namespace sim {
inline constexpr char kMachine[] = "simulated machine";
inline constexpr char kDescriptionRefused[] = "the simulator refused its reader description: %s";
}  // namespace sim

}  // namespace rv::trace_text
