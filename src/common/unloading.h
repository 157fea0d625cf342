#pragma once
// Whether the library is being unloaded: set by the entry point at process detach,
// before the static objects (the camera registry among them) are destroyed. Under the
// loader lock no thread can start or end, so what is released then must not wait for one.
namespace rv {

void MarkUnloading();
bool Unloading();

}  // namespace rv
