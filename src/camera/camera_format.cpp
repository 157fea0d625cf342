// Stream format: the frame geometry chosen among the capabilities of the capture pin.
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "camera/camera.h"
#include "camera/capture_chain.h"
#include "camera/frame_geometry.h"
#include "camera/media_type.h"

namespace {

constexpr int kCapabilityRecordSize = 128;  // VIDEO_STREAM_CONFIG_CAPS
static_assert(sizeof(VIDEO_STREAM_CONFIG_CAPS) == kCapabilityRecordSize, "capability records are 128 bytes");

// Lines padded to four bytes, a bottom-up height by its magnitude; false beyond 32 bits.
bool PaddedImageSize(std::int32_t width, std::int32_t height, std::int32_t bits, std::int32_t &size)
{
    const std::int64_t line = ((static_cast<std::int64_t>(bits) * width + 31) / 32) * 4;
    const std::int64_t bytes = line * std::llabs(static_cast<std::int64_t>(height));
    if (bytes < 0 || bytes > std::numeric_limits<std::int32_t>::max())
        return false;
    size = static_cast<std::int32_t>(bytes);
    return true;
}

// Whether the pin is connected with a format of other geometry than the header's.
bool ConnectedOtherwise(IPin *pin, const BITMAPINFOHEADER &wanted)
{
    AM_MEDIA_TYPE connected = {};
    if (pin->ConnectionMediaType(&connected) != S_OK)
        return false;
    const BITMAPINFOHEADER *header = rv::UsableVideoHeader(&connected);
    const bool other = !header || header->biWidth != wanted.biWidth || header->biHeight != wanted.biHeight ||
                       header->biBitCount != wanted.biBitCount;
    rv::FreeMediaTypeFields(connected);
    return other;
}

}  // namespace

// The geometry a successful SetStreamFormat of this open applied, with the length of the
// frames StartCapture then sizes and GetImage hands out; a capability's own announced
// size may differ from it, and hosts size their copies from what this reports.
HRESULT camera::GetStreamFormat(CStreamFormat *format)
{
    if (!format)
        return E_POINTER;
    rv::AutoLock lock(lock_);
    if (!IsOpenLocked() || DeviceLost() || !format_in_force)
        return E_FAIL;
    std::int32_t size = 0;
    if (!rv::FrameSizeOf(bit_count, width, height, size) || size == 0)
        return E_FAIL;
    format->width = width;
    format->height = height;
    format->stride = (bit_count / 8) * width;
    format->image_size = size;
    return S_OK;
}

HRESULT camera::SetStreamFormat(CStreamFormat *format)
{
    rv::AutoLock control_lock(graph_control);
    if (State() == CameraStateCapturing)
        return E_FAIL;
    rv::ComPtr<IPin> pin = Snapshot(&CCaptureGraph::pCamOutPin);
    if (!format)
        return E_POINTER;
    if (!pin)
        return E_FAIL;
    rv::ComPtr<IAMStreamConfig> config;
    const HRESULT queried = pin.As(config);
    const std::int32_t wanted_width = format->width;
    const std::int32_t wanted_height = format->height;
    {
        // Stored whatever follows: a later StartCapture sizes its frames from these. Until
        // a capability of that size is applied, no format is in force.
        rv::AutoLock lock(lock_);
        if (DeviceLost())
            return E_FAIL;
        width = wanted_width;
        height = wanted_height;
        format_in_force = false;
    }
    if (FAILED(queried) || !config)
        return E_FAIL;

    int count = 0, record_size = 0;
    if (FAILED(config->GetNumberOfCapabilities(&count, &record_size)) || record_size != kCapabilityRecordSize || count <= 0)
        return E_FAIL;
    for (int index = 0; index < count; ++index) {
        AM_MEDIA_TYPE *raw = nullptr;
        VIDEO_STREAM_CONFIG_CAPS caps;
        const HRESULT fetched = config->GetStreamCaps(index, &raw, reinterpret_cast<BYTE *>(&caps));
        rv::MediaTypePtr type(raw);
        if (FAILED(fetched))
            return fetched;
        BITMAPINFOHEADER *header = rv::UsableVideoHeader(type.get());
        if (!header || header->biWidth != wanted_width || header->biHeight != wanted_height || !rv::CarriesFrames(*header))
            continue;
        std::int32_t image_size = 0;
        if (!PaddedImageSize(wanted_width, wanted_height, header->biBitCount, image_size))
            return E_FAIL;
        header->biWidth = wanted_width;
        header->biHeight = wanted_height;
        header->biSizeImage = static_cast<DWORD>(image_size);
        if (const HRESULT applied = ApplyFormat(pin.Get(), config.Get(), type.get()); FAILED(applied))
            return applied;
        const std::int32_t bits = header->biBitCount;
        {
            rv::AutoLock lock(lock_);
            width = wanted_width;
            height = wanted_height;
            bit_count = bits;
            format_in_force = true;
        }
        format->image_size = image_size;
        format->stride = (bits / 8) * wanted_width;
        return S_OK;
    }
    return E_FAIL;
}

// A capture pin reconnects itself when its format changes, but what the builder put
// downstream (a Smart Tee, the grabber, the renderer and their allocators) keeps the old
// format: a new size is set on an unconnected pin and the chain rendered again.
HRESULT camera::ApplyFormat(IPin *pin, IAMStreamConfig *config, AM_MEDIA_TYPE *type)
{
    const BITMAPINFOHEADER *header = rv::UsableVideoHeader(type);
    if (!header || !ConnectedOtherwise(pin, *header))
        return config->SetFormat(type);
    CCaptureChainRefs chain;
    {
        rv::AutoLock lock(lock_);
        chain = graph.ChainRefs();
    }
    if (!chain.Complete())
        return E_POINTER;
    rv::DisconnectCaptureChain(chain.graph.Get(), {chain.source.Get(), chain.grabber.Get(), chain.renderer.Get()});
    const HRESULT set = config->SetFormat(type);
    // Rendered again whether or not the pin took the format: a refused one keeps the old.
    const HRESULT rendered = rv::RenderCaptureChain(chain.builder.Get(), chain.graph.Get(), chain.source.Get(),
                                                    chain.grabber.Get(), chain.renderer.Get());
    return FAILED(set) ? set : rendered;
}
