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
unsigned    rvsim_frames_delivered(int reader);       /* samples handed to grabbers so far */

#ifdef __cplusplus
}
#endif

#endif /* RVSIM_H */
