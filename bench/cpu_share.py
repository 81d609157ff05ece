#!/usr/bin/python3
"""The application's share of one core in a few states, against a bare JUCE window idle: run by
bench/cpu-share.sh through the end-to-end harness (its namespace, local account service, 1920 x
1080 X server and 1800 x 940 window), never on its own.

Each state is held while the process's CPU time (user + system, all threads, from /proc/<pid>/stat)
is read over several windows of equal length; the table gives the median of each state."""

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


def shares(pid, windows, seconds, still=lambda: True):
    """The process's CPU share in % of one core over each of `windows` windows; `still` must hold
    at the end of each, or the state ended while it was measured."""
    found = []
    for _ in range(windows):
        began, cpu = time.monotonic(), cpu_seconds(pid)
        time.sleep(seconds)
        found.append(100.0 * (cpu_seconds(pid) - cpu) / (time.monotonic() - began))
        check(still(), "the state ended during a measuring window")
    return found


class CpuShare(Run):
    def __init__(self, options):
        super().__init__(options)
        self.rows = []  # (state, shares)

    def measure(self, state, pid, still=lambda: True):
        time.sleep(SETTLE)
        found = shares(pid, self.options.windows, self.options.seconds, still)
        self.rows.append((state, found))
        print("cpu-share: %-40s %s %%" % (state, " ".join("%.2f" % v for v in found)), flush=True)

    def bare_window(self):
        """The bare JUCE window of the same size, alone on the screen."""
        env = dict(os.environ, HOME=self.home)
        with open(os.path.join(self.logs, "bare-window.log"), "w") as out:
            bare = subprocess.Popen([self.options.bare], env=env, stdout=out, stderr=subprocess.STDOUT)
        try:
            wait_for("the bare window", lambda: self.screen.find("Bare window"), 60, 0.2)
            self.measure("bare JUCE window, idle", bare.pid)
        finally:
            bare.terminate()
            bare.wait(10)

    def states(self):
        pid = lambda: self.app.process.pid  # noqa: E731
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
        self.bare_window()

    def table(self):
        medians = {state: statistics.median(found) for state, found in self.rows}
        bare = medians.get("bare JUCE window, idle")
        print("\nCPU share of one core, median of %d windows of %g s (Xvfb 1920 x 1080, window 1800 x 940):"
              % (self.options.windows, self.options.seconds))
        print("  %-40s %8s   %s" % ("state", "median", "goal"))
        for state, found in self.rows:
            if state.startswith("idle") and bare:
                goal = "at most %.1f x bare (%.2f %%): %s" % (IDLE_GOAL, IDLE_GOAL * bare,
                                                            "met" if medians[state] <= IDLE_GOAL * bare else "NOT met")
            elif state.startswith("downloading"):
                goal = "at most %.1f %%: %s" % (DOWNLOAD_GOAL, "met" if medians[state] <= DOWNLOAD_GOAL else "NOT met")
            else:
                goal = "-"
            print("  %-40s %6.2f %%   %s" % (state, medians[state], goal))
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
