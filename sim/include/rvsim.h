/* rvsim.dll: the simulated machine behind the simulator variant of rvuvc.dll.
 * Tests and tools drive it through these functions; readers are numbered from 0 in the
 * order the device installer lists them. */
#ifndef RVSIM_H
#define RVSIM_H

#ifdef __cplusplus
extern "C" {
#endif

int         rvsim_configure(const char *description); /* 0; -1: refused, see rvsim_last_error */
const char *rvsim_last_error(void);                   /* message of the last refusal, UTF-8 */
int         rvsim_reader_count(void);
int         rvsim_unplug(int reader);                 /* 0-based position; 0 or -1 */
int         rvsim_plug(int reader);                   /* attaches it again; 0 or -1 */
int         rvsim_sensor_peek(int reader, int reg);   /* 0..255, or -1 */
int         rvsim_xu_request_count(int reader);       /* property requests received, or -1 */
/* Samples handed to grabbers so far by every stream of the reader: the count goes on
 * across stops and starts, while a frame's sequence number starts again at 1 with each. */
unsigned    rvsim_frames_delivered(int reader);

/* The ground truth of the finger a reader shows, in the master print's coordinates.
 * rvsim_truth_json: a JSON text (finger, master size, singular points, minutiae, and the
 * transforms of impressions 1 to `impressions`, or of all shown so far when more, at most
 * 10000); the
 * result is the text's length without its NUL, written with the NUL when `size` exceeds
 * it. rvsim_truth_iso: the ISO/IEC 19794-2:2005 finger minutiae record; the result is its
 * length, written when `size` is at least that. Either gives -1 for an unknown reader or a
 * negative argument. Computing a finger's master print the first time takes a moment. */
int         rvsim_truth_json(int reader, int impressions, char *buffer, int size);
int         rvsim_truth_iso(int reader, unsigned char *buffer, int size);
int         rvsim_impression_count(int reader);       /* placements shown so far, or -1 */
/* The truth of one impression (1 for the first) as a frame of width x height shows it:
 * its transform, and every minutia of the master in the frame's pixels with whether the
 * impression shows it (JSON), or the visible ones as an ISO/IEC 19794-2:2005 record of that
 * image size. Lengths and -1 as above; impression from 1 to 10000, sizes 1 to 16383. */
int         rvsim_impression_json(int reader, int impression, int width, int height, char *buffer, int size);
int         rvsim_impression_iso(int reader, int impression, int width, int height, unsigned char *buffer,
                                 int size);

#ifdef __cplusplus
}
#endif

#endif /* RVSIM_H */
