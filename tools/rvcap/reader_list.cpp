/*
 * Prints the attached readers with their USB IDs and identity texts. The number in brackets is the
 * index FindReader looks up, so the list shows what a user can type as READER.
 */
#include "reader_list.h"

#include "rvuvc.h"

namespace rvcap {
namespace {

// Covers null and empty alike, so %s is never handed a null pointer.
const char *TextOrNone(const char *text) { return (text && *text) ? text : "(none)"; }

}  // namespace

int PrintReaderList(std::FILE *out)
{
    camera_device_enumerate(nullptr, 0);
    int count = camera_device_count();
    std::fprintf(out, "%d reader%s attached\n", count, count == 1 ? "" : "s");
    for (int i = 0; i < count; ++i) {
        camera *cam = camera_get_by_index(i);
        // Ends the printing early; the returned count is still the one from the enumeration.
        if (!cam)
            break;
        unsigned revision = camera_get_revision(cam);
        std::fprintf(out, "[%d] %04x:%04x", i, camera_get_vid(cam), camera_get_pid(cam));
        // 0xFFFF is treated as no revision, whereas 0 is printed as 0000.
        if (revision == 0xFFFF)
            std::fprintf(out, " rev (none)\n");
        else
            std::fprintf(out, " rev %04x\n", revision);
        std::fprintf(out, "    serial number  %s\n", TextOrNone(camera_get_serialnumber(cam)));
        std::fprintf(out, "    manufacturer   %s\n", TextOrNone(camera_get_manufacturer_name(cam)));
        std::fprintf(out, "    product        %s\n", TextOrNone(camera_get_product_name(cam)));
        std::fprintf(out, "    key text       %s\n", TextOrNone(camera_get_filename(cam)));
    }
    return count;
}

}  // namespace rvcap
