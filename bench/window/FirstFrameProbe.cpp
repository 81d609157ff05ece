// Starts a program on the current X display and prints, on one line, the milliseconds from its start
// to the first painted frame of its window titled TITLE, and its peak resident memory (VmHWM, in KB)
// 5 seconds after the start; then ends it with SIGINT. A frame counts as painted when a few rows
// across the window are no longer one flat colour (grabbing the whole window is too slow to time).
// Usage: vesk_bench_first_frame TITLE PROGRAM [ARGS...]
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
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
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: %s TITLE PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        std::fprintf (stderr, "no X display\n");
        return 2;
    }
    XSetErrorHandler (ignoreErrors);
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
            window && painted (display, *window))
        {
            firstFrameMs = std::chrono::duration<double, std::milli> (Clock::now() - start).count();
            break;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    std::this_thread::sleep_until (start + std::chrono::seconds (5));
    const long hwm = peakResidentKb (pid);
    kill (pid, SIGINT);
    int status = 0;
    waitpid (pid, &status, 0);
    XCloseDisplay (display);
    if (firstFrameMs < 0)
    {
        std::fprintf (stderr, "no painted frame within 20 seconds\n");
        return 1;
    }
    std::printf ("%.1f %ld\n", firstFrameMs, hwm);
    return 0;
}
