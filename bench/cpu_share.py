#!/usr/bin/python3
"""The application's share of one core in a few states, against a bare JUCE window idle: run by
bench/cpu-share.sh through the end-to-end harness (its namespace, local account service, 1920 x
1080 X server and 1800 x 940 window), never on its own.

The bare window runs beside the application the whole time (under it: opened first, so the
application's window covers it), both pinned to one CPU, and both processes' CPU time (user +
system, all threads, from /proc/<pid>/stat) is read over the same windows of equal length while
each state is held: the machine's other load then weighs on both figures alike. The table gives
each state's medians and the median of the windows' ratios."""

import argparse
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tests", "e2e", "driver"))
import layout  # noqa: E402
from harness import Service, StepFailed, check, wait_for  # noqa: E402
from run_steps import Run  # noqa: E402

SETTLE = 3  # seconds a state is left alone before its first window
DOWNLOAD_GOAL = 5.0  # % of a core while a release downloads
IDLE_GOAL = 1.2  # times the bare window's share, idle


def cpu_seconds(pid):
    """User plus system time of the whole process (every thread) so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")  # utime, stime


def pin(pids, cpu):
    """Every thread of each process onto one CPU: both programs then run under the same clock speed,
    caches and hypervisor share, which otherwise differ from CPU to CPU more than the figures judged.
    Threads started later inherit it from the thread that starts them."""
    for pid in pids:
        for task in os.listdir("/proc/%d/task" % pid):
            try:
                os.sched_setaffinity(int(task), {cpu})
            except ProcessLookupError:
                pass  # a thread that ended meanwhile


def shares(pids, windows, seconds, still=lambda: True):
    """Each process's CPU share in % of one core over each of `windows` windows, all read over the
    same windows; `still` must hold at the end of each, or the state ended while it was measured."""
    found = [[] for _ in pids]
    for _ in range(windows):
        began, cpu = time.monotonic(), [cpu_seconds(pid) for pid in pids]
        time.sleep(seconds)
        elapsed = time.monotonic() - began
        for i, pid in enumerate(pids):
            found[i].append(100.0 * (cpu_seconds(pid) - cpu[i]) / elapsed)
        check(still(), "the state ended during a measuring window")
    return found


class CpuShare(Run):
    def __init__(self, options):
        super().__init__(options)
        self.rows = []  # (state, application's shares, bare window's shares over the same windows)
        self.bare = None

    def measure(self, state, pid, still=lambda: True):
        check(self.bare.poll() is None, "the bare window ended")
        pin([pid, self.bare.pid], max(os.sched_getaffinity(0)))
        time.sleep(SETTLE)
        app, bare = shares([pid, self.bare.pid], self.options.windows, self.options.seconds, still)
        self.rows.append((state, app, bare))
        print("cpu-share: %-40s %s %% (bare window meanwhile: %s %%)"
              % (state, " ".join("%.2f" % v for v in app), " ".join("%.2f" % v for v in bare)), flush=True)

    def open_bare_window(self):
        """The bare JUCE window of the same size, opened before the application, whose window then
        covers it."""
        env = dict(os.environ, HOME=self.home)
        with open(os.path.join(self.logs, "bare-window.log"), "w") as out:
            self.bare = subprocess.Popen([self.options.bare], env=env, stdout=out, stderr=subprocess.STDOUT)
        wait_for("the bare window", lambda: self.screen.find("Bare window"), 60, 0.2)

    def states(self):
        pid = lambda: self.app.process.pid  # noqa: E731
        self.open_bare_window()
        self.open_welcome()
        self.measure("idle, signed out (welcome)", pid())
        self.sign_in()
        self.step_catalogue_and_inbox()
        self.pages.locate()
        for row, state in ((2, "idle, signed in, account page"), (0, "idle, signed in, home")):
            self.screen.click(layout.sidebar_row(row), "a sidebar row")
            wait_for("the page to open", lambda: self.pages.read().selected == row, 10, 0.2)
            self.measure(state, pid())

        # A download that outlasts every window; finished at once afterwards.
        self.check_for_updates("1.0.0", 1)
        self.open_product_page("1.0.0")
        pace = self.options.windows * (self.options.seconds + 2) + SETTLE + 60
        self.service.control("/control/download-pace", {"seconds": pace})
        self.choose_formats([2])
        wait_for("the release file to start coming", lambda: any(f["sent"] > 0 for f in self.sending()), 20, 0.1)
        try:
            self.measure("downloading a release, product page", pid(), lambda: bool(self.sending()))
        finally:
            self.service.control("/control/download-pace", {"seconds": 0})
        self.step_finish_install()
        self.app.quit()

    def table(self):
        print("\nCPU share of one core, median of %d windows of %g s (Xvfb 1920 x 1080, window 1800 x 940), the"
              " bare JUCE window idle beside it over the same windows; the ratio is the median of the"
              " windows' ratios:" % (self.options.windows, self.options.seconds))
        print("  %-40s %8s %8s %7s   %s" % ("state", "median", "bare", "ratio", "goal"))
        for state, app, bare in self.rows:
            ratio = statistics.median(a / b if b > 0 else float("inf") for a, b in zip(app, bare))
            mine = statistics.median(app)
            if state.startswith("idle"):
                goal = "at most %.1f x bare: %s" % (IDLE_GOAL, "met" if ratio <= IDLE_GOAL else "NOT met")
            else:
                goal = "at most %.1f %%: %s" % (DOWNLOAD_GOAL, "met" if mine <= DOWNLOAD_GOAL else "NOT met")
            print("  %-40s %6.2f %% %6.2f %% %6.2f x   %s" % (state, mine, statistics.median(bare), ratio, goal))
        sys.stdout.flush()

    def run(self):
        self.service = Service(self.options.service, os.path.join(self.options.run, "service"), self.options.tls,
                               self.logs)
        try:
            self.states()
        except StepFailed as failure:
            print("cpu-share: FAILED: %s (screens in %s, logs in %s)" % (failure, self.options.screens, self.logs))
            self.screen.shot("failure")
            return 1
        finally:
            self.app.kill()
            if self.bare is not None:
                self.bare.terminate()
                self.bare.wait(10)
            self.service.stop()
        self.table()
        return 0


def main():
    parser = argparse.ArgumentParser()
    for name in ("app", "service", "tools", "tls", "run", "screens", "bare"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--windows", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=20.0)
    return CpuShare(parser.parse_args()).run()


if __name__ == "__main__":
    sys.exit(main())
