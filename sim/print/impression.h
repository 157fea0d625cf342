#pragma once
// The renderer that turns impressions of one master into frames of one size.
//
// Begin does everything an impression needs once (where each frame pixel comes from in
// the master, how the skin and the sensor print there, what the last placement left on
// the glass); Render then needs only table look-ups and integer arithmetic per pixel, so
// a frame of a resting finger costs about a millisecond.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "print/impression_geometry.h"
#include "print/impression_profile.h"
#include "print/master_print.h"
#include "print/sensor_surface.h"

namespace rvsim::print {

class ImpressionRenderer {
public:
    ImpressionRenderer(std::shared_ptr<const MasterPrint> master, const ImpressionSettings &settings, int width,
                       int height);

    void Begin(const ImpressionTransform &transform);
    // The finger has left the sensor: what it printed stays as a faint latent.
    void Lift();
    // Writes the luma bytes of a YUY2 frame (every other byte, lines `stride` apart).
    // contact: 0 nothing touches, 1 the whole contact area; frame_number varies the noise.
    void Render(BYTE *frame, std::size_t stride, double contact, std::uint32_t frame_number) const;
    // The sensor with no finger on it: its background, its noise and the faint latent the
    // last placement left.
    void RenderEmpty(BYTE *frame, std::size_t stride, std::uint32_t frame_number) const;

    const ImpressionTransform &Transform() const { return transform_; }

private:
    // Per frame pixel, for the impression begun last.
    struct Pixel {
        std::uint8_t ink = 0;       // index of the grey table: 128 + the printed ridge signal
        std::uint8_t rank = 255;    // contact growth, 128 on the contact's outline; 255 never touches
        std::uint8_t strength = 0;  // how firmly the skin prints here, 255 fully
    };

    void LeaveLatent();
    void MapPixels();

    std::shared_ptr<const MasterPrint> master_;
    ImpressionSettings settings_;
    int width_, height_;
    ImpressionTransform transform_;
    bool on_sensor_ = false;  // an impression begun and not lifted yet
    SensorSurface surface_;
    std::vector<std::uint8_t> skin_;      // per master pixel: pores, creases, scars lighten the ridges
    std::vector<Pixel> pixels_;
    std::vector<std::uint8_t> background_;  // the sensor's, with the latent of the last placement
};

}  // namespace rvsim::print
