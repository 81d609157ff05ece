// Starts a program on the current X display and prints, on one line, the milliseconds from its start
// to the first painted frame of its window titled TITLE, and its peak resident memory (VmHWM, in KB)
// 5 seconds after the start; then ends it with SIGINT. A frame counts as painted when a few rows
// across the window are no longer one flat colour.
// With --whole-window, a frame counts as painted only when the whole window, read back from the X
// server through shared memory, is no longer one colour; the line then holds the milliseconds alone
// and the program is ended at once.
// Usage: vesk_bench_first_frame [--whole-window] TITLE PROGRAM [ARGS...]
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

std::optional<Window> findWindow (Display* display, Window parent, const std::string& title)
{
    // JUCE stores the title as UTF-8, which XFetchName does not return: compare the raw bytes.
    XTextProperty name{};
    if (XGetWMName (display, parent, &name) != 0 && name.value != nullptr)
    {
        const bool match = title == std::string (reinterpret_cast<const char*> (name.value), name.nitems);
        XFree (name.value);
        if (match)
            return parent;
    }
    Window root = 0, parentOut = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree (display, parent, &root, &parentOut, &children, &count) == 0)
        return std::nullopt;
    std::optional<Window> found;
    for (unsigned i = 0; i < count && ! found; ++i)
        found = findWindow (display, children[i], title);
    if (children != nullptr)
        XFree (children);
    return found;
}

int ignoreErrors (Display*, XErrorEvent*)
{
    return 0;
}

/** True when the sampled rows hold more than one colour. */
bool painted (Display* display, Window window)
{
    XWindowAttributes attributes{};
    if (XGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable)
        return false;
    std::optional<unsigned long> first;
    for (const double fraction : { 0.05, 0.2, 0.5, 0.8 })
    {
        const int y = (int)(attributes.height * fraction);
        XImage* row = XGetImage (display, window, 0, y, (unsigned)attributes.width, 1, AllPlanes, ZPixmap);
        if (row == nullptr)
            return false;
        bool varied = false;
        for (int x = 0; x < attributes.width && ! varied; x += 2)
        {
            const auto pixel = XGetPixel (row, x, 0);
            if (! first)
                first = pixel;
            varied = pixel != *first;
        }
        XDestroyImage (row);
        if (varied)
            return true;
    }
    return false;
}

/** Reads whole windows back through a shared-memory image of the window's size (a plain XGetImage
    of a full window costs the server several milliseconds a poll). */
class WholeWindowReader
{
public:
    explicit WholeWindowReader (Display* d)
        : display (d)
    {
    }
    WholeWindowReader (const WholeWindowReader&) = delete;
    WholeWindowReader& operator= (const WholeWindowReader&) = delete;
    ~WholeWindowReader() { release(); }

    /** True when every pixel of the window holds the same value; nullopt when it cannot be read. */
    std::optional<bool> oneColour (Window window)
    {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable)
            return std::nullopt;
        if (! fits (attributes))
            return std::nullopt;
        if (XShmGetImage (display, window, image, 0, 0, AllPlanes) == 0)
            return std::nullopt;
        const auto first = XGetPixel (image, 0, 0);
        for (int y = 0; y < image->height; ++y)
        {
            if (image->bits_per_pixel == 32)
            {
                // Straight over the row: XGetPixel per pixel costs milliseconds a window.
                std::uint32_t row[1]{};
                const auto* line = image->data + (std::ptrdiff_t)y * image->bytes_per_line;
                for (int x = 0; x < image->width; ++x)
                {
                    std::memcpy (row, line + 4 * x, 4);
                    if ((row[0] & image->red_mask) != (first & image->red_mask)
                        || (row[0] & image->green_mask) != (first & image->green_mask)
                        || (row[0] & image->blue_mask) != (first & image->blue_mask))
                        return false;
                }
                continue;
            }
            for (int x = 0; x < image->width; ++x)
                if (XGetPixel (image, x, y) != first)
                    return false;
        }
        return true;
    }

    /** Gives the shared memory back; call before the display closes. */
    void release()
    {
        if (attached)
            XShmDetach (display, &segment);
        if (segment.shmaddr != nullptr)
            shmdt (segment.shmaddr);
        if (image != nullptr)
        {
            image->data = nullptr;
            XDestroyImage (image);
        }
        image = nullptr;
        segment = {};
        attached = false;
    }

private:
    bool fits (const XWindowAttributes& attributes)
    {
        if (image != nullptr && image->width == attributes.width && image->height == attributes.height)
            return true;
        release();
        image = XShmCreateImage (display, attributes.visual, (unsigned)attributes.depth, ZPixmap, nullptr, &segment,
                                 (unsigned)attributes.width, (unsigned)attributes.height);
        if (image == nullptr)
            return false;
        segment.shmid = shmget (IPC_PRIVATE, (size_t)image->bytes_per_line * (size_t)image->height, IPC_CREAT | 0600);
        if (segment.shmid < 0)
        {
            release();
            return false;
        }
        segment.shmaddr = image->data = static_cast<char*> (shmat (segment.shmid, nullptr, 0));
        shmctl (segment.shmid, IPC_RMID, nullptr); // freed once both sides detach
        segment.readOnly = False;
        if (segment.shmaddr == reinterpret_cast<char*> (-1) || XShmAttach (display, &segment) == 0)
        {
            segment.shmaddr = nullptr;
            release();
            return false;
        }
        attached = true;
        XSync (display, False);
        return true;
    }

    Display* display;
    XImage* image = nullptr;
    XShmSegmentInfo segment{};
    bool attached = false;
};

long peakResidentKb (pid_t pid)
{
    std::ifstream status ("/proc/" + std::to_string (pid) + "/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("VmHWM:", 0) == 0)
            return std::stol (line.substr (6));
    return -1;
}
} // namespace

int main (int argc, char* argv[])
{
    const bool wholeWindow = argc > 1 && std::strcmp (argv[1], "--whole-window") == 0;
    if (wholeWindow)
        --argc, ++argv;
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: vesk_bench_first_frame [--whole-window] TITLE PROGRAM [ARGS...]\n");
        return 2;
    }
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        std::fprintf (stderr, "no X display\n");
        return 2;
    }
    XSetErrorHandler (ignoreErrors);
    if (wholeWindow && XShmQueryExtension (display) == 0)
    {
        std::fprintf (stderr, "the X server has no shared-memory extension\n");
        return 2;
    }
    WholeWindowReader reader (display);
    const auto isPainted = [&] (Window window)
    {
        // Varied sample rows settle it at once; otherwise only the whole window can.
        if (painted (display, window))
            return true;
        return wholeWindow && reader.oneColour (window) == false;
    };
    const std::string title = argv[1];

    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0)
    {
        execv (argv[2], argv + 2);
        _exit (127);
    }

    double firstFrameMs = -1;
    while (Clock::now() - start < std::chrono::seconds (20))
    {
        if (waitpid (pid, nullptr, WNOHANG) == pid)
        {
            std::fprintf (stderr, "the program ended before it painted\n");
            return 1;
        }
        if (const auto window = findWindow (display, DefaultRootWindow (display), title);
            window && isPainted (*window))
        {
            firstFrameMs = std::chrono::duration<double, std::milli> (Clock::now() - start).count();
            break;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    if (! wholeWindow)
        std::this_thread::sleep_until (start + std::chrono::seconds (5));
    const long hwm = peakResidentKb (pid);
    kill (pid, SIGINT);
    int status = 0;
    waitpid (pid, &status, 0);
    reader.release();
    XCloseDisplay (display);
    if (firstFrameMs < 0)
    {
        std::fprintf (stderr, "no painted frame within 20 seconds\n");
        return 1;
    }
    if (wholeWindow)
        std::printf ("%.1f\n", firstFrameMs);
    else
        std::printf ("%.1f %ld\n", firstFrameMs, hwm);
    return 0;
}
