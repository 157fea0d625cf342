#pragma once
// One placement of a finger on the sensor, as a transform of its master print, and the
// renderer that turns it into frames.
//
// A master point m maps into a frame of width W and height H as
//   q = m - c + D(m - c),  D(q) = distortion * |q|^2 / 150^2 * (cos phi, -sin phi)
//   f = (W / 2 + shift_x, H / 2 + shift_y) + R(rotation) q
// with c the centre of the master's fingerprint area, phi the distortion angle, and R a
// turn counter-clockwise on the screen: R(a) (x, y) = (x cos a + y sin a, -x sin a + y cos a)
// in coordinates whose y points down. D stands for the skin dragged by the placement: none
// at the centre, growing outwards.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "print/master_print.h"

namespace rvsim::print {

class Random;

struct ImpressionTransform {
    int number = 0;                  // 1 for a reader's first placement
    double rotation_degrees = 0;     // counter-clockwise on the screen
    double shift_x = 0;              // of the area's centre from the frame's, pixels
    double shift_y = 0;
    double distortion = 0;           // pixels at 150 pixels from the centre
    double distortion_degrees = 0;   // the direction of the drag, counter-clockwise from x
    double pressure = 0.5;           // 0 light (thin ridges) to 1 heavy (broad ridges)
    double contact = 1.0;            // share of the area that touches at full contact
};

// The transform of a finger's impression `number`: the same in every process.
ImpressionTransform ImpressionFor(const FingerSpec &spec, int number);

struct FramePoint {
    double x = 0;
    double y = 0;
};

FramePoint MasterToFrame(const ImpressionTransform &transform, const MasterPrint &master, int width, int height,
                         double x, double y);

// Renders impressions of one master into frames of one size. Begin does the geometry
// once per impression (where each frame pixel comes from in the master, and how far out
// in the contact area it lies); Render then needs only table look-ups and integer
// arithmetic per pixel, so a frame costs a few milliseconds.
class ImpressionRenderer {
public:
    ImpressionRenderer(std::shared_ptr<const MasterPrint> master, int width, int height);

    void Begin(const ImpressionTransform &transform);
    // Writes the luma bytes of a YUY2 frame (every other byte, lines `stride` apart).
    // contact: 0 nothing touches, 1 the whole contact area; frame_number varies the noise.
    void Render(BYTE *frame, std::size_t stride, double contact, std::uint32_t frame_number) const;

    const ImpressionTransform &Transform() const { return transform_; }

private:
    void BuildSkin(Random &random);

    struct Source {
        std::int32_t index = -1;  // top-left of the four master pixels; -1: off the master
        std::uint8_t fx = 0;      // bilinear weights, 1/256
        std::uint8_t fy = 0;
        std::uint8_t rank = 255;  // distance in the contact area, 128 on its outline
    };

    std::shared_ptr<const MasterPrint> master_;
    int width_, height_;
    ImpressionTransform transform_;
    std::vector<Source> sources_;
    std::vector<std::uint8_t> background_;
    std::vector<std::int8_t> noise_;
    std::vector<std::uint8_t> skin_;  // per master pixel: dry patches and pores thin the ink
};

}  // namespace rvsim::print
