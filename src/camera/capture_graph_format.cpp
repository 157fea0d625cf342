// The capture graph's format: the first capability of the output pin with the asked
// geometry, applied to the pin, and the chain rendered again when the size changes.
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "camera/capture_chain.h"
#include "camera/capture_graph.h"
#include "camera/frame_geometry.h"
#include "camera/media_type.h"

namespace rv {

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

HRESULT CCaptureGraph::SetFormat(std::int32_t width, std::int32_t height, CAppliedFormat *applied)
{
    if (!pCamOutPin_ || !applied)
        return E_FAIL;
    rv::CComPtr<IAMStreamConfig> config;
    if (FAILED(pCamOutPin_.As(config)) || !config)
        return E_FAIL;
    int count = 0, record_size = 0;
    if (FAILED(config->GetNumberOfCapabilities(&count, &record_size)) || record_size != kCapabilityRecordSize || count <= 0)
        return E_FAIL;
    for (int index = 0; index < count; ++index) {
        AM_MEDIA_TYPE *raw = nullptr;
        VIDEO_STREAM_CONFIG_CAPS caps;
        const HRESULT fetched = config->GetStreamCaps(index, &raw, reinterpret_cast<BYTE *>(&caps));
        rv::CMediaTypePtr type(raw);
        if (FAILED(fetched))
            return fetched;
        BITMAPINFOHEADER *header = rv::UsableVideoHeader(type.get());
        if (!header || header->biWidth != width || header->biHeight != height || !rv::CarriesFrames(*header))
            continue;
        std::int32_t image_size = 0;
        if (!PaddedImageSize(width, height, header->biBitCount, image_size))
            return E_FAIL;
        header->biWidth = width;
        header->biHeight = height;
        header->biSizeImage = static_cast<DWORD>(image_size);
        if (const HRESULT set = ApplyFormat(config.Get(), type.get()); FAILED(set))
            return set;
        applied->bit_count = header->biBitCount;
        applied->image_size = image_size;
        return S_OK;
    }
    return E_FAIL;
}

// A capture pin reconnects itself when its format changes, but what the builder put
// downstream (a Smart Tee, the grabber, the renderer and their allocators) keeps the old
// format: a new size is set on an unconnected pin and the chain rendered again.
HRESULT CCaptureGraph::ApplyFormat(IAMStreamConfig *config, AM_MEDIA_TYPE *type)
{
    const BITMAPINFOHEADER *header = rv::UsableVideoHeader(type);
    if (!header || !ConnectedOtherwise(pCamOutPin_.Get(), *header))
        return config->SetFormat(type);
    if (!(pGB_ && pCapture_ && pDF_ && pGrabberFilter_ && pNull_))
        return E_POINTER;
    rv::DisconnectCaptureChain(pGB_.Get(), {pDF_.Get(), pGrabberFilter_.Get(), pNull_.Get()});
    const HRESULT set = config->SetFormat(type);
    // Rendered again whether or not the pin took the format: a refused one keeps the old.
    const HRESULT rendered = rv::RenderCaptureChain(pCapture_.Get(), pGB_.Get(), pDF_.Get(), pGrabberFilter_.Get(),
                                                    pNull_.Get());
    return FAILED(set) ? set : rendered;
}

}  // namespace rv
