/*
 * field_host: what a fingerprint application does with a reader, written from the
 * README and rvuvc.h alone and run on the simulator. Each scenario prints one line per
 * promise it checks, "ok" or "FAIL", with what it measured; the exit code is the number
 * of failures (0: every promise held).
 *
 *   field_host                 every scenario (it starts itself again for the ones
 *                              that need a second process)
 *   field_host try-open        child: opens the first reader, exit code its result + 10
 *   field_host exit-streaming  child: returns from main while streaming
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <windows.h>
#include <objbase.h>

#include <rvsim.h>
#include <rvuvc.h>

enum {
    WIDTH = 640,
    HEIGHT = 480,
    BUFFERS = 3,
    /* "At once" measured with room for a loaded machine, never a hang. */
    PROMPT_MS = 2000,
    /* A thread or child that has not ended by then hangs. */
    HANG_MS = 30000,
    CHILD_OFFSET = 10
};

static int failures;

static ULONGLONG now_ms(void) { return GetTickCount64(); }

static void expect(int held, const char *scenario, const char *what, long long measured)
{
    printf("%s %s: %s (%lld)\n", held ? "ok  " : "FAIL", scenario, what, measured);
    fflush(stdout);
    if (!held)
        ++failures;
}

/* The first reader, opened, with the format chosen; NULL when any step failed. */
static camera *open_first(const char *scenario)
{
    camera_format format = {0, WIDTH, HEIGHT, 0, 0};
    camera *cam;
    int result;

    camera_device_enumerate(NULL, 0);
    cam = camera_get_by_index(0);
    expect(cam != NULL, scenario, "a reader is registered: count", camera_device_count());
    if (cam == NULL)
        return NULL;
    result = camera_open(cam);
    expect(result == CAMERA_OK, scenario, "camera_open answers 0", result);
    if (result != CAMERA_OK)
        return NULL;
    result = camera_set_format(cam, &format);
    expect(result == CAMERA_OK && format.image_size >= WIDTH * HEIGHT * 2, scenario,
           "camera_set_format 640x480 fills image_size", format.image_size);
    if (result != CAMERA_OK) {
        camera_close(cam);
        return NULL;
    }
    return cam;
}

static int run_child(const char *mode, ULONGLONG *took_ms);

/* Another process opens the reader, so this one let go of it everywhere the system looks. */
static void expect_free_for_others(const char *scenario, const char *after)
{
    ULONGLONG took;
    int code = run_child("try-open", &took);
    char what[160];
    snprintf(what, sizeof what, "after %s another process opens the reader: its answer", after);
    expect(code == CAMERA_OK + CHILD_OFFSET, scenario, what, code - CHILD_OFFSET);
}

static unsigned frame_sequence_at(const unsigned char *bytes)
{
    return bytes[0] | (unsigned)bytes[1] << 8 | (unsigned)bytes[2] << 16 | (unsigned)bytes[3] << 24;
}

/* A thread that takes frames until a call answers no frame. */
struct frame_taker {
    camera *cam;
    unsigned timeout_ms;
    LONG frames;
    LONG torn;
    LONG out_of_order;
    int last_result;
    ULONGLONG last_wait_began;
    ULONGLONG ended_at;
    HANDLE thread;
};

static DWORD WINAPI take_frames(void *argument)
{
    struct frame_taker *taker = argument;
    unsigned previous = 0;

    for (;;) {
        void *buffer = NULL;
        int length;
        taker->last_wait_began = now_ms();
        length = camera_get_image(taker->cam, taker->timeout_ms, &buffer);
        if (length <= 0) {
            taker->last_result = length;
            break;
        }
        {
            const unsigned char *bytes = buffer;
            unsigned first = frame_sequence_at(bytes);
            if (first != frame_sequence_at(bytes + length - 4))
                ++taker->torn;
            if (first <= previous)
                ++taker->out_of_order;
            previous = first;
        }
        ++taker->frames;
        camera_put_image(taker->cam, buffer);
    }
    taker->ended_at = now_ms();
    return 0;
}

/* Waits until the taker has had some frames: a loaded machine may be slow to start. */
static void wait_for_frames(const struct frame_taker *taker, LONG frames, const char *scenario)
{
    ULONGLONG began = now_ms();
    while (taker->frames < frames) {
        if (now_ms() - began > HANG_MS) {
            printf("FAIL %s: no frame within %d ms\n", scenario, HANG_MS);
            fflush(stdout);
            ExitProcess(96);
        }
        Sleep(10);
    }
}

static void start_taker(struct frame_taker *taker, camera *cam, unsigned timeout_ms)
{
    memset(taker, 0, sizeof *taker);
    taker->cam = cam;
    taker->timeout_ms = timeout_ms;
    taker->thread = CreateThread(NULL, 0, take_frames, taker, 0, NULL);
    if (taker->thread == NULL) {
        printf("FAIL no thread\n");
        ExitProcess(99);
    }
}

/* A thread that ends within HANG_MS, or the run stops: a hang is the worst answer. */
static void join(HANDLE thread, const char *scenario, const char *who)
{
    if (WaitForSingleObject(thread, HANG_MS) != WAIT_OBJECT_0) {
        printf("FAIL %s: %s still blocked after %d ms\n", scenario, who, HANG_MS);
        fflush(stdout);
        ExitProcess(98);
    }
    CloseHandle(thread);
}

/* A thread that polls the finger register the whole time, as a host watches for a finger. */
struct finger_poller {
    camera *cam;
    volatile LONG stop;
    LONG answers;
    LONG failures;
    ULONGLONG first_failure_at;
    HANDLE thread;
};

static DWORD WINAPI poll_finger(void *argument)
{
    struct finger_poller *poller = argument;
    while (!poller->stop) {
        int value = camera_xu_get_finger(poller->cam);
        if (value >= 0) {
            ++poller->answers;
        } else if (poller->failures++ == 0) {
            poller->first_failure_at = now_ms();
        }
        Sleep(5);
    }
    return 0;
}

static void start_poller(struct finger_poller *poller, camera *cam)
{
    memset(poller, 0, sizeof *poller);
    poller->cam = cam;
    poller->thread = CreateThread(NULL, 0, poll_finger, poller, 0, NULL);
    if (poller->thread == NULL) {
        printf("FAIL no thread\n");
        ExitProcess(99);
    }
}

static void stop_poller(struct finger_poller *poller, const char *scenario)
{
    poller->stop = 1;
    join(poller->thread, scenario, "the finger poller");
}

struct stopper {
    camera *cam;
    int result;
    ULONGLONG began;
    ULONGLONG ended;
};

static DWORD WINAPI stop_capture(void *argument)
{
    struct stopper *stopper = argument;
    stopper->began = now_ms();
    stopper->result = camera_stop_capture(stopper->cam);
    stopper->ended = now_ms();
    return 0;
}

/* Enumerate, open, choose a size, start; one thread takes frames, one polls the finger
 * register, a third stops the capture. */
static void stream_and_stop(void)
{
    const char *scenario = "stream";
    struct frame_taker taker;
    struct finger_poller poller;
    struct stopper stopper = {0};
    HANDLE thread;
    camera *cam = open_first(scenario);
    int result;

    if (cam == NULL)
        return;
    result = camera_xu_set_finger(cam, 1);
    expect(result >= 0, scenario, "camera_xu_set_finger 1 succeeds", result);
    result = camera_start_capture(cam, BUFFERS);
    expect(result == CAMERA_OK, scenario, "camera_start_capture answers 0", result);
    start_taker(&taker, cam, 5000);
    start_poller(&poller, cam);
    wait_for_frames(&taker, 5, scenario);
    Sleep(500);

    stopper.cam = cam;
    thread = CreateThread(NULL, 0, stop_capture, &stopper, 0, NULL);
    join(thread, scenario, "the stopping thread");
    join(taker.thread, scenario, "the frame taker");
    stop_poller(&poller, scenario);

    expect(stopper.result == CAMERA_OK, scenario, "camera_stop_capture answers 0", stopper.result);
    expect(taker.torn == 0 && taker.out_of_order == 0, scenario,
           "every frame whole and in sequence: torn + out of order", taker.torn + taker.out_of_order);
    if (taker.last_wait_began <= stopper.began) {
        expect(taker.last_result == CAMERA_FAILED, scenario,
               "the wait under way at the stop ends with -1", taker.last_result);
        expect(taker.ended_at < stopper.ended + PROMPT_MS, scenario,
               "the wait ends at once: ms after the stop returned",
               (long long)taker.ended_at - (long long)stopper.ended);
    } else {
        expect(taker.last_result == CAMERA_IMAGE_TIMEOUT, scenario,
               "a wait begun after the stop runs to its time-out", taker.last_result);
    }
    expect(poller.answers > 0 && poller.failures == 0, scenario,
           "the finger register answers while streaming: failures", poller.failures);
    result = camera_xu_get_finger(cam);
    expect(result == 1, scenario, "the finger register reads back 1", result);
    camera_close(cam);
}

/* A thread waits for a frame (no limit) while the host holds another one; the camera is
 * closed, or the library cleaned up, under it. */
static void end_under_a_wait(int by_cleanup)
{
    const char *scenario = by_cleanup ? "cleanup while waiting" : "close while waiting";
    struct frame_taker taker;
    void *held = NULL;
    ULONGLONG began, ended;
    camera *cam;
    int result;

    camera_init();
    cam = open_first(scenario);
    if (cam == NULL) {
        camera_cleanup();
        return;
    }
    result = camera_start_capture(cam, BUFFERS);
    expect(result == CAMERA_OK, scenario, "camera_start_capture answers 0", result);
    result = camera_get_image(cam, 5000, &held);
    expect(result > 0, scenario, "the host holds a frame", result);
    start_taker(&taker, cam, INFINITE);
    Sleep(500);

    began = now_ms();
    if (by_cleanup)
        camera_cleanup();
    else
        camera_close(cam);
    ended = now_ms();
    join(taker.thread, scenario, "the frame taker");
    expect(taker.last_result == CAMERA_FAILED, scenario, "the endless wait ends with -1",
           taker.last_result);
    expect(taker.ended_at <= ended + PROMPT_MS, scenario,
           "it ends at once: ms after the call returned",
           (long long)taker.ended_at - (long long)ended);
    printf("     %s took %lld ms\n", by_cleanup ? "camera_cleanup" : "camera_close",
           (long long)(ended - began));

    if (held != NULL) {
        /* Documented: the buffer goes back (or is freed) all the same, the answer is -1. */
        result = camera_put_image(cam, held);
        expect(result == CAMERA_FAILED, scenario, "the held buffer given back afterwards: -1",
               result);
    }
    if (by_cleanup) {
        expect(camera_get_filename(cam) == NULL, scenario, "the handle is stale after the cleanup",
               camera_device_count());
        expect_free_for_others(scenario, "the cleanup");
    } else {
        result = camera_start_capture(cam, BUFFERS);
        expect(result == CAMERA_FAILED, scenario, "a closed camera refuses to start", result);
        camera_cleanup();
    }
}

/* The reader is pulled out while one thread streams and another polls the finger
 * register; the host keeps asking, closes, and opens the reader again once it is back. */
static void unplugged_and_back(int streaming)
{
    const char *scenario = streaming ? "unplug while streaming" : "unplug while open";
    camera_format format = {0, 0, 0, 0, 0};
    struct frame_taker taker;
    struct finger_poller poller;
    unsigned char flash[16];
    ULONGLONG unplugged_at, began;
    void *buffer = NULL;
    camera *cam = open_first(scenario);
    int result;

    if (cam == NULL)
        return;
    if (streaming) {
        result = camera_start_capture(cam, BUFFERS);
        expect(result == CAMERA_OK, scenario, "camera_start_capture answers 0", result);
        start_taker(&taker, cam, 5000);
        start_poller(&poller, cam);
        wait_for_frames(&taker, 5, scenario);
    }
    /* The simulator tells the library before rvsim_unplug returns. */
    unplugged_at = now_ms();
    result = rvsim_unplug(0);
    if (result != 0) {
        expect(0, scenario, "rvsim_unplug 0", result);
        ExitProcess(97);
    }
    if (streaming) {
        join(taker.thread, scenario, "the frame taker");
        expect(taker.last_result == CAMERA_FAILED, scenario, "the wait ends with -1",
               taker.last_result);
        expect(taker.ended_at < unplugged_at + PROMPT_MS, scenario,
               "it ends at once: ms after the unplug",
               (long long)taker.ended_at - (long long)unplugged_at);
        Sleep(200);
        stop_poller(&poller, scenario);
        expect(poller.failures > 0 && poller.first_failure_at < unplugged_at + PROMPT_MS, scenario,
               "the finger poller fails soon after the unplug: failures", poller.failures);
    }

    /* The host keeps asking: every call that needs the reader fails at once. */
    began = now_ms();
    result = camera_get_image(cam, 3000, &buffer);
    expect(result == CAMERA_FAILED, scenario, "camera_get_image answers -1", result);
    result = camera_xu_get_finger(cam);
    expect(result == CAMERA_FAILED, scenario, "camera_xu_get_finger answers -1", result);
    result = camera_xu_flash_read(cam, 0, (int)sizeof flash, flash);
    expect(result == CAMERA_FAILED, scenario, "camera_xu_flash_read answers -1", result);
    result = camera_get_format(cam, &format);
    expect(result == CAMERA_FAILED && format.width == 0, scenario,
           "camera_get_format answers -1 and writes nothing", result);
    format.width = WIDTH;
    format.height = HEIGHT;
    result = camera_set_format(cam, &format);
    expect(result == CAMERA_FAILED, scenario, "camera_set_format answers -1", result);
    result = camera_start_capture(cam, BUFFERS);
    expect(result == CAMERA_FAILED, scenario, "camera_start_capture answers -1", result);
    expect(now_ms() - began < PROMPT_MS, scenario, "all of them at once: ms",
           (long long)(now_ms() - began));

    camera_close(cam);
    result = rvsim_plug(0);
    expect(result == 0, scenario, "rvsim_plug 0", result);
    cam = open_first(scenario);
    if (cam == NULL)
        return;
    result = camera_start_capture(cam, BUFFERS);
    if (result == CAMERA_OK) {
        result = camera_get_image(cam, 5000, &buffer);
        if (result > 0)
            camera_put_image(cam, buffer);
    }
    expect(result > 0, scenario, "the reader plugged back streams again", result);
    camera_close(cam);
}

/* A host that never closes the lost camera: it enumerates, while the reader is gone or
 * once it is back, and opens what the registry then holds. */
static void recover_without_close(int enumerate_while_gone)
{
    const char *scenario = enumerate_while_gone ? "enumerate while unplugged"
                                                : "reopen after replug";
    struct frame_taker taker;
    void *buffer = NULL;
    camera *cam = open_first(scenario);
    camera *again;
    int result;

    if (cam == NULL)
        return;
    result = camera_start_capture(cam, BUFFERS);
    expect(result == CAMERA_OK, scenario, "camera_start_capture answers 0", result);
    start_taker(&taker, cam, INFINITE);
    wait_for_frames(&taker, 1, scenario);
    rvsim_unplug(0);
    join(taker.thread, scenario, "the frame taker");
    expect(taker.last_result == CAMERA_FAILED, scenario, "the wait ends with -1",
           taker.last_result);

    if (enumerate_while_gone) {
        camera_device_enumerate(NULL, 0);
        expect(camera_device_count() == 0 && camera_get_filename(cam) == NULL, scenario,
               "the gone reader left the registry: count", camera_device_count());
        result = camera_get_image(cam, 1000, &buffer);
        expect(result == CAMERA_FAILED, scenario, "its stale handle answers -1", result);
        /* The other process has a machine of its own: only the mark is shared. */
        expect_free_for_others(scenario, "the camera left the registry");
        rvsim_plug(0);
        camera_device_enumerate(NULL, 0);
        again = camera_get_by_index(0);
    } else {
        rvsim_plug(0);
        camera_device_enumerate(NULL, 0);
        again = camera_get_by_index(0);
        expect(again == cam, scenario, "the reader back keeps its handle", again == cam);
    }
    if (again == NULL) {
        expect(0, scenario, "the reader back is registered", camera_device_count());
        return;
    }
    result = camera_open(again);
    expect(result == CAMERA_OK, scenario, "camera_open of the reader back answers 0", result);
    if (result == CAMERA_OK) {
        camera_format format = {0, WIDTH, HEIGHT, 0, 0};
        result = camera_set_format(again, &format);
        if (result == CAMERA_OK)
            result = camera_start_capture(again, BUFFERS);
        if (result == CAMERA_OK)
            result = camera_get_image(again, 5000, &buffer);
        if (result > 0)
            camera_put_image(again, buffer);
        expect(result > 0, scenario, "and it streams again", result);
    }
    camera_close(again);
    if (again != cam)
        camera_close(cam);
}

/* The ring of buffers as a slow host meets it: frames it did not take in time, all of
 * them held, one given back twice, and waits on a camera that does not stream. */
static void borrowed_buffers(void)
{
    const char *scenario = "buffers";
    void *held[BUFFERS];
    void *buffer = NULL;
    unsigned delivered, delivered_before;
    ULONGLONG began;
    camera *cam = open_first(scenario);
    int result;
    int i;

    if (cam == NULL)
        return;
    began = now_ms();
    result = camera_get_image(cam, 300, &buffer);
    expect(result == CAMERA_IMAGE_TIMEOUT && now_ms() - began >= 280, scenario,
           "not streaming, a wait runs to its 300 ms time-out: ms", (long long)(now_ms() - began));
    result = camera_get_image(cam, 100, NULL);
    expect(result == CAMERA_FAILED, scenario, "a null buffer pointer answers -1", result);

    /* The simulator counts every stream's samples; sequence numbers start at each start. */
    delivered_before = rvsim_frames_delivered(0);
    result = camera_start_capture(cam, BUFFERS);
    expect(result == CAMERA_OK, scenario, "camera_start_capture answers 0", result);
    Sleep(1000);
    /* Fallen behind: the queue holds the newest frames. */
    delivered = rvsim_frames_delivered(0) - delivered_before;
    result = camera_get_image(cam, 2000, &buffer);
    if (result > 0) {
        unsigned sequence = frame_sequence_at(buffer);
        expect(sequence + BUFFERS + 1 >= delivered, scenario,
               "after a second without taking, the oldest frame handed out is among the newest: frames older",
               (long long)delivered - (long long)sequence);
        camera_put_image(cam, buffer);
    } else {
        expect(0, scenario, "a frame after a second", result);
    }

    for (i = 0; i < BUFFERS; ++i) {
        held[i] = NULL;
        result = camera_get_image(cam, 2000, &held[i]);
        if (result <= 0) {
            expect(0, scenario, "taking every buffer", result);
            held[i] = NULL;
        }
    }
    /* Frames go on arriving while every buffer is held. */
    delivered = rvsim_frames_delivered(0);
    began = now_ms();
    while (rvsim_frames_delivered(0) < delivered + 3 && now_ms() - began < HANG_MS)
        Sleep(10);
    result = camera_get_image(cam, 300, &buffer);
    expect(result == CAMERA_IMAGE_TIMEOUT, scenario, "with every buffer held no frame comes",
           result);
    if (held[0] != NULL) {
        unsigned newest_held = frame_sequence_at(held[BUFFERS - 1]);
        result = camera_put_image(cam, held[0]);
        expect(result == CAMERA_OK, scenario, "giving one back answers 0", result);
        result = camera_put_image(cam, held[0]);
        expect(result == CAMERA_FAILED, scenario, "giving the same one back again answers -1",
               result);
        result = camera_get_image(cam, 2000, &buffer);
        expect(result > 0 && frame_sequence_at(buffer) > newest_held + 1, scenario,
               "the next frame is a new one, those while all were held dropped: sequence gap",
               result > 0 ? (long long)frame_sequence_at(buffer) - newest_held : result);
        if (result > 0)
            camera_put_image(cam, buffer);
    }
    for (i = 1; i < BUFFERS; ++i) {
        if (held[i] != NULL)
            camera_put_image(cam, held[i]);
    }
    camera_close(cam);
}

/* Another thread opens the streaming camera afresh while one waits for a frame. */
static void reopen_under_a_wait(void)
{
    const char *scenario = "reopen while waiting";
    struct frame_taker taker;
    camera_format format = {0, 0, 0, 0, 0};
    ULONGLONG began;
    camera *cam = open_first(scenario);
    int result;

    if (cam == NULL)
        return;
    result = camera_start_capture(cam, BUFFERS);
    expect(result == CAMERA_OK, scenario, "camera_start_capture answers 0", result);
    /* A wait begun after the new open would run to its time-out: nothing streams then. */
    start_taker(&taker, cam, 10000);
    wait_for_frames(&taker, 1, scenario);
    began = now_ms();
    result = camera_open(cam);
    expect(result == CAMERA_OK, scenario, "camera_open of the open camera answers 0", result);
    join(taker.thread, scenario, "the frame taker");
    if (taker.last_wait_began <= began) {
        expect(taker.last_result == CAMERA_FAILED, scenario, "the wait under way ends with -1",
               taker.last_result);
        expect(taker.ended_at < began + PROMPT_MS, scenario,
               "it ends at once: ms after the open began",
               (long long)taker.ended_at - (long long)began);
    }
    result = camera_get_format(cam, &format);
    expect(result == CAMERA_FAILED, scenario, "no format in force after it", result);
    camera_close(cam);
}

/* Runs this program again with one argument; answers its exit code, or -1. */
static int run_child(const char *mode, ULONGLONG *took_ms)
{
    wchar_t self[MAX_PATH];
    wchar_t command_line[MAX_PATH + 64];
    STARTUPINFOW startup = {0};
    PROCESS_INFORMATION process;
    DWORD code = (DWORD)-1;
    ULONGLONG began = now_ms();

    startup.cb = sizeof startup;
    if (GetModuleFileNameW(NULL, self, MAX_PATH) == 0)
        return -1;
    _snwprintf(command_line, sizeof command_line / sizeof command_line[0], L"\"%ls\" %hs", self,
               mode);
    command_line[sizeof command_line / sizeof command_line[0] - 1] = 0;
    if (!CreateProcessW(self, command_line, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process))
        return -1;
    if (WaitForSingleObject(process.hProcess, HANG_MS) != WAIT_OBJECT_0) {
        printf("FAIL the child '%s' still runs after %d ms\n", mode, HANG_MS);
        TerminateProcess(process.hProcess, 1);
        ++failures;
    }
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    *took_ms = now_ms() - began;
    return (int)code;
}

static void second_process(void)
{
    const char *scenario = "second process";
    ULONGLONG took;
    camera *cam = open_first(scenario);
    int code;

    if (cam == NULL)
        return;
    code = run_child("try-open", &took);
    expect(code == CAMERA_IN_USE + CHILD_OFFSET, scenario,
           "the other process's camera_open answers -3: its answer", code - CHILD_OFFSET);
    printf("     the refused child took %llu ms\n", took);
    camera_close(cam);
    code = run_child("try-open", &took);
    expect(code == CAMERA_OK + CHILD_OFFSET, scenario,
           "once closed here, the other process opens it: its answer", code - CHILD_OFFSET);
}

static void exit_while_streaming(void)
{
    const char *scenario = "exit while streaming";
    ULONGLONG took;
    camera *cam;
    int code = run_child("exit-streaming", &took);

    expect(code == 0, scenario, "the child returned from main and ended with 0", code);
    printf("     the child took %llu ms from start to end\n", took);
    cam = open_first(scenario);
    if (cam != NULL)
        camera_close(cam);
}

static int child_try_open(void)
{
    camera *cam;
    int result;

    camera_device_enumerate(NULL, 0);
    cam = camera_get_by_index(0);
    if (cam == NULL)
        return 1;
    result = camera_open(cam);
    if (result == CAMERA_OK || result == CAMERA_ALREADY_OPEN)
        camera_close(cam);
    return result + CHILD_OFFSET;
}

/* Streaming, a thread blocked for a frame without limit, another polling the finger
 * register, a frame held: then main returns, as a host that forgets to close does. */
static int child_exit_streaming(void)
{
    static struct frame_taker taker;
    static struct finger_poller poller;
    void *held = NULL;
    camera *cam = open_first("exit while streaming (child)");

    if (cam == NULL || camera_start_capture(cam, BUFFERS) != CAMERA_OK)
        return 1;
    if (camera_get_image(cam, 5000, &held) <= 0)
        return 2;
    start_taker(&taker, cam, INFINITE);
    start_poller(&poller, cam);
    Sleep(500);
    return 0;
}

static void close_under_a_wait(void) { end_under_a_wait(0); }
static void cleanup_under_a_wait(void) { end_under_a_wait(1); }
static void unplug_while_streaming(void) { unplugged_and_back(1); }
static void unplug_while_open(void) { unplugged_and_back(0); }
static void reopen_after_replug(void) { recover_without_close(0); }
static void enumerate_while_unplugged(void) { recover_without_close(1); }

/* The time each scenario took tells a slow machine from a call that held on too long. */
static void run_timed(const char *scenario, void (*run)(void))
{
    ULONGLONG began = now_ms();
    run();
    printf("---- %s: %llu ms\n", scenario, now_ms() - began);
    fflush(stdout);
}

int main(int argc, char **argv)
{
    HRESULT hr = CoInitializeEx(NULL, COINIT_MULTITHREADED);
    if (FAILED(hr)) {
        printf("FAIL CoInitializeEx %08lx\n", (unsigned long)hr);
        return 99;
    }
    if (argc > 1 && strcmp(argv[1], "try-open") == 0)
        return child_try_open();
    if (argc > 1 && strcmp(argv[1], "exit-streaming") == 0)
        return child_exit_streaming();

    run_timed("stream", stream_and_stop);
    run_timed("buffers", borrowed_buffers);
    run_timed("reopen while waiting", reopen_under_a_wait);
    run_timed("close while waiting", close_under_a_wait);
    run_timed("cleanup while waiting", cleanup_under_a_wait);
    run_timed("unplug while streaming", unplug_while_streaming);
    run_timed("unplug while open", unplug_while_open);
    run_timed("reopen after replug", reopen_after_replug);
    run_timed("enumerate while unplugged", enumerate_while_unplugged);
    run_timed("second process", second_process);
    run_timed("exit while streaming", exit_while_streaming);
    printf("%d failures\n", failures);
    CoUninitialize();
    return failures;
}
