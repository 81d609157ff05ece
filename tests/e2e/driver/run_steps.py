#!/usr/bin/python3
"""The end-to-end steps: sign in through the browser, load the catalogue and inbox, install a
release over a slow download while the sidebar is clicked, survive a SIGKILL halfway through an
update, restore the session and sign out.

Each step checks what the service saw, what is on disk and in the keychain, and saves a picture
of the screen. Run by tests/e2e/run-e2e.sh inside its private namespace and session."""

import argparse
import os
import random
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import layout  # noqa: E402
from harness import (App, Disk, Keychain, Screen, Service, StepFailed, check, fingerprint,  # noqa: E402
                     requests, wait_for)
from pages import ROWS, Pages  # noqa: E402

EMAIL = "tester@vesk.test"
SIDEBAR_FILL = 0x262C25
SIGNED_OUT_CARD = 218  # the sign-in card's height with a title, a detail and one button
CARD_WITH_RELEASE = 100  # a product card with a release line and no detail lines
RELEASE_GREEN = 0x3ED37F
SLOW_DOWNLOAD = 300  # seconds a whole release file takes while the sidebar is clicked; cut short after
BUSY_CLICKS = 24
FOCUSED_RETURNS = 3


def files_path(log, since):
    files = requests(log, None, "downloads", since)
    return files[0]["path"] if files else "(no release file)"


class Run:
    def __init__(self, options):
        self.options = options
        self.logs = os.path.join(options.run, "logs")
        os.makedirs(self.logs, exist_ok=True)
        self.home = os.path.join(options.run, "home")
        self.service = None
        self.screen = Screen(options.screens)
        self.app = App(options.app, self.home, self.logs)
        self.disk = Disk(self.home)
        self.pages = Pages(self.screen)
        self.product = "marrow-comp"
        self.chosen = 0  # the service log's length when the formats were chosen

    # --- shared checks ---

    def shows_sidebar(self):
        """The normal layout (not the welcome): the sidebar's plain fill under its rows."""
        return self.screen.pixel((layout.SIDEBAR_WIDTH // 2, 700)) == SIDEBAR_FILL

    def remembered(self):
        """(e-mail, refresh token fingerprint) in the keychain, or None."""
        email = Keychain.lookup("email")
        token = Keychain.lookup("refreshToken")
        if email is None or token is None:
            return None
        return email, fingerprint(token), len(token)

    def check_order(self, since, expected):
        """The service saw these requests ("origin path"), in this order, from entry `since` on."""
        seen = ["%s %s" % (e.get("origin"), e.get("path")) for e in self.service.log()[since:]]
        at = 0
        for request in expected:
            while at < len(seen) and seen[at] != request:
                at += 1
            check(at < len(seen), "the service did not see %s in the order %s; it saw %s" % (request, expected, seen))
            at += 1

    def wait_request(self, path, since, what, timeout=30, origin="account", test=lambda e: True):
        def seen():
            found = [e for e in requests(self.service.log(), path, origin, since) if test(e)]
            return found[0] if found else None
        return wait_for(what, seen, timeout)

    def wait_window(self):
        """The window, failing at once when the application ends before showing it."""
        def shown():
            if not self.app.running():
                raise StepFailed("the application ended with exit code %s before its window showed (see %s)"
                                 % (self.app.process.returncode, self.logs))
            return self.screen.window()
        return wait_for("the window at 1800 x 940", shown, 60, 0.2)

    # --- steps ---

    def step_sign_in(self):
        """Empty home, "Sign in", the browser completes the flow, the keychain remembers it."""
        self.open_welcome()
        self.sign_in()

    def open_welcome(self):
        """The first start on an empty home: the welcome, and the privacy choice "Accept all"."""
        check(os.listdir(self.home) == [], "the home folder is not empty at the start: %s" % os.listdir(self.home))
        self.app.start()
        self.wait_window()
        self.wait_request("/api/vesk-catalog", 0, "the catalogue request made at start-up")
        wait_for("the welcome to paint", lambda: not self.shows_sidebar() and self.screen.pixel(
            layout.sign_in_card_buttons(SIGNED_OUT_CARD, 1)[0]) not in (0, -1), 30, 0.3)
        self.screen.shot("welcome")

        # The privacy card asks first; the choice lands in the user's settings.
        accept, _ = layout.privacy_buttons()
        self.screen.click(accept, "\"Accept all\"")
        choice = os.path.join(self.home, ".config", "QuillFen Audio VESK", "privacy-choice.txt")
        text = wait_for("the privacy choice file", lambda: os.path.isfile(choice) and open(choice).read(), 10)
        check(text.startswith("v1|accept|"), "unexpected privacy choice: %r" % text)

    def sign_in(self):
        """"Sign in" on the welcome; the browser completes the flow, the keychain remembers it."""
        mark = len(self.service.log())
        self.screen.click(layout.sign_in_card_buttons(SIGNED_OUT_CARD, 1)[0], "\"Sign in\"")
        # A browser's first start on a fresh machine can be slow.
        connect = self.wait_request("/vesk-connect.html", mark, "the browser on the sign-in page", 60)
        check(connect["status"] == 302, "the sign-in page refused the browser: %s" % connect)
        token = self.wait_request("/api/vesk/token", mark, "the application's token request", 30)
        check(token["status"] == 200 and token.get("result") == "issued",
              "the token request was not honoured: %s" % token)
        check(token["code"] == connect["code"], "the token request carried another code than the redirect")

        stored = wait_for("the remembered sign-in in the keychain", self.remembered, 15)
        check(stored[0] == EMAIL, "the keychain holds the e-mail %r" % stored[0])
        check(stored[2] == 43 and stored[1] == token["refresh"],
              "the keychain's refresh token is not the one the service issued")
        wait_for("the signed-in window (sidebar shown)", self.shows_sidebar, 15, 0.3)
        self.check_order(0, ["account /api/vesk-catalog", "account /vesk-connect.html", "account /api/vesk/token"])
        # The browser asked for the sign-in page once; nothing else asked for a token.
        log = self.service.log()
        check(len(requests(log, "/vesk-connect.html")) == 1, "the sign-in page was asked for more than once")
        check(len(requests(log, "/api/vesk/token")) == 1, "more than one token request")
        self.screen.shot("signed-in")

    def step_catalogue_and_inbox(self):
        """The catalogue and the inbox come from the service and show."""
        token_at = next(i for i, e in enumerate(self.service.log()) if e.get("path") == "/api/vesk/token")
        messages = self.wait_request("/api/vesk/messages", token_at, "the inbox request after sign-in", 20)
        check(messages["status"] == 200, "the inbox request failed: %s" % messages)
        self.check_order(token_at, ["account /api/vesk/token", "account /api/vesk/messages"])
        catalogue = [e for e in requests(self.service.log(), "/api/vesk-catalog") if e["status"] == 200]
        check(catalogue, "no catalogue request was answered")
        # The account page (selected by the sign-in) lists the inbox: a message card at the first row.
        px, py, pw, _ = layout.page_area()
        wait_for("the inbox's first message card", lambda: self.screen.pixel((px + pw - 60, py + 184 + 34)) == 0x30372E,
                 10, 0.3)
        self.screen.shot("inbox")

        self.screen.click(layout.sidebar_row(1), "the sidebar's \"Plugins\"")
        # The catalogue panel's first card (two columns of product cards under the tabs and chips).
        wait_for("the catalogue's product cards", lambda: self.screen.pixel((px + 300, py + 145 + 150)) == 0x30372E,
                 10, 0.3)
        self.screen.shot("catalogue")

    def open_product_page(self, version):
        """Home, the product's tile, and its card once it shows the offered release."""
        self.screen.click(layout.sidebar_row(0), "the sidebar's \"Home\"")
        time.sleep(0.3)
        self.screen.click(layout.home_tile(0, 8), "the Marrow Compressor tile")
        wait_for("the product page's \"Release v%s\" line" % version,
                 lambda: self.screen.has_colour(layout.product_page_release_line(CARD_WITH_RELEASE), RELEASE_GREEN),
                 15, 0.3)

    def check_for_updates(self, version, sequence):
        mark = len(self.service.log())
        self.screen.click(layout.check_updates_button(), "\"Check for updates\"")
        offer = self.wait_request("/api/vesk/download", mark, "the update check's offer for %s" % self.product, 30,
                                  test=lambda e: e.get("sku") == self.product)
        check(offer["status"] == 200 and offer.get("state") == "ready" and offer.get("version") == version
              and offer.get("sequence") == sequence, "the update check got no offer of %s: %s" % (version, offer))
        return mark

    def chooser_rows(self, chooser):
        """Screen centres of the chooser's three toggles, found by their ticks: the toggles sit in the
        custom area at a tenth of the alert's width, 34 pixels each, the tick 12 pixels in."""
        _, x, y, w, h = chooser
        column = x + round(w * 0.1) + 12
        data = self.screen.region_screen((column, y, 1, h))
        bright = [min(data[i:i + 3]) >= 0xB0 for i in range(0, len(data) - 2, 3)]
        runs, start = [], None
        for row, lit in enumerate(bright + [False]):
            if lit and start is None:
                start = row
            elif not lit and start is not None:
                runs.append((start + row - 1) // 2)
                start = None
        check(len(runs) >= 3 and all(30 <= b - a <= 38 for a, b in zip(runs, runs[1:3])),
              "the format chooser does not show three ticked toggles 34 pixels apart (ticks at %s)" % runs)
        return [(column + 120, y + r) for r in runs[:3]], column

    def install_selected(self, chooser):
        """The chooser's first button: the alert puts its buttons' bottom edge at 95 % of its height,
        centred as a row; on a line just above that edge the first outline from the left is the
        first button's."""
        _, x, y, w, h = chooser
        line = y + round(h * 0.95) - 10
        data = self.screen.region_screen((x, line, w, 1))
        pixels = [tuple(data[i:i + 3]) for i in range(0, len(data) - 2, 3)]
        ground = pixels[8]
        for column in range(8, len(pixels)):
            if max(abs(a - b) for a, b in zip(pixels[column], ground)) > 20:
                check(column < w // 2, "no button found on the chooser's button row %d: %s" % (line, chooser))
                return (x + column + 30, line - 6)
        raise StepFailed("no button found on the chooser's button row %d: %s" % (line, chooser))

    def choose_formats(self, untick):
        """The format chooser: untick the given rows (0 Audio Unit, 1 VST3, 2 Standalone) and press
        Return, its "Install selected"."""
        self.screen.click(layout.product_page_verb([CARD_WITH_RELEASE], 0), "the product's verb button")
        chooser = wait_for("the format chooser", lambda: self.screen.find("Choose plug-in formats"), 10, 0.2)
        time.sleep(0.3)
        rows, column = self.chooser_rows(chooser)
        for index in untick:
            self.screen.click_screen(rows[index][0], rows[index][1], "format toggle %d" % index)
            wait_for("toggle %d to untick" % index, lambda: max(self.screen.region_screen(
                (column - 4, rows[index][1] - 4, 9, 9))) < 0xB0, 5, 0.1)
        self.screen.shot("format-chooser")
        # The mouse again for "Install selected", as for the toggles.
        self.screen.click_screen(*self.install_selected(chooser), "\"Install selected\"")
        wait_for("the format chooser to close", lambda: not self.screen.find("Choose plug-in formats"), 10, 0.2)

    def sending(self):
        """The release files the service is sending right now."""
        return self.service.state_now()["sending"]

    def step_start_install(self):
        """Check for updates, learn the pages' titles, get the offered product and choose two of its
        formats; the release file comes slowly."""
        self.check_for_updates("1.0.0", 1)
        self.pages.learn()
        self.open_product_page("1.0.0")
        self.screen.shot("offer")
        self.service.control("/control/download-pace", {"seconds": SLOW_DOWNLOAD})
        self.chosen = len(self.service.log())
        self.choose_formats([2])  # Audio Unit and VST3
        wait_for("the release file to start coming", lambda: any(f["sent"] > 0 for f in self.sending()), 20, 0.1)

    def step_busy_clicks(self):
        """While the release file comes, the sidebar's rows are pressed as a hand presses them (held
        80 to 150 ms), each time a row other than the page shown; each press must open its page.
        Then a row is pressed, Tab moves the keyboard focus to the next row, and 2 s later Return
        must open that one. The download is finished at once afterwards, whatever the outcome."""
        try:
            self.busy_clicks()
        finally:
            self.service.control("/control/download-pace", {"seconds": 0})

    def busy_clicks(self):
        hand = random.Random(7)
        lost = []
        self.pages.locate()
        began = time.monotonic()
        current = self.pages.read().selected
        for _ in range(BUSY_CLICKS):
            target = hand.choice([row for row in range(len(ROWS)) if row != current])
            self.pages.press(target, hand)
            view = self.pages.wait_shown(target, 1.0)
            if view is None:
                view = self.pages.read()
                lost.append("%s (then %s)" % (ROWS[target], view.describe()))
            current = view.selected
        took = BUSY_CLICKS - len(lost)
        print("e2e: sidebar clicks during the download: %d of %d took effect (%.1f s)"
              % (took, BUSY_CLICKS, time.monotonic() - began), flush=True)
        for what in lost:
            print("e2e:   lost: %s" % what, flush=True)

        opened = 0
        for attempt in range(FOCUSED_RETURNS):
            start = attempt % 2  # Home or Plugins, so that Tab leads to the next row
            self.pages.press(start, hand)
            self.pages.wait_shown(start, 1.0)
            self.screen.key("Tab")
            focused = self.pages.wait_focus(0.5)
            if focused is None:
                outcome = "after Tab no sidebar row showed the keyboard focus"
            else:
                time.sleep(2)
                if focused not in self.pages.read().focused:
                    # Return now would press whatever control took the focus instead.
                    outcome = "the focus left \"%s\" within 2 s of Tab; Return not pressed" % ROWS[focused]
                else:
                    self.screen.key("Return")
                    if self.pages.wait_shown(focused, 1.0):
                        opened += 1
                        outcome = "Return opened \"%s\"" % ROWS[focused]
                    else:
                        outcome = "Return did not open \"%s\" (then %s)" % (ROWS[focused], self.pages.read().describe())
            print("e2e:   focused Return %d: %s" % (attempt + 1, outcome), flush=True)
        print("e2e: focused Return during the download: %d of %d opened the focused row"
              % (opened, FOCUSED_RETURNS), flush=True)
        self.screen.run("xdotool", "mousemove", "--sync", "1900", "1060")
        self.screen.shot("busy-clicks")
        check(self.sending(), "the download ended before the clicks did: they did not all land during it")
        check(took == BUSY_CLICKS and opened == FOCUSED_RETURNS,
              "during the download %d of %d sidebar clicks took effect and %d of %d focused Returns opened their row"
              % (took, BUSY_CLICKS, opened, FOCUSED_RETURNS))

    def step_finish_install(self):
        """The release file comes whole and the two formats are installed."""
        chosen = self.chosen

        def installed():
            return all(self.disk.version(f) == "1.0.0" and self.disk.receipt(f) == (1, self.disk.inode(f))
                       and not self.disk.journal(f) for f in ("audioUnit", "vst3")) \
                and self.disk.record(self.product) is None
        wait_for("Audio Unit and VST3 1.0.0 installed with receipts", installed, 60, 0.3)
        check(self.disk.version("standalone") is None, "the unticked standalone application was installed")
        log = self.service.log()
        again = requests(log, "/api/vesk/download", since=chosen)
        check(again and again[0].get("sku") == self.product and again[0].get("version") == "1.0.0",
              "the installation did not ask for the download again: %s" % again)
        self.check_order(chosen, ["account /api/vesk/download", "downloads " + files_path(log, chosen)])
        files = requests(log, None, "downloads", chosen)
        check(len(files) == 1 and files[0]["status"] == 200 and files[0].get("version") == "1.0.0",
              "the release file was not downloaded once: %s" % files)
        check(not requests(log, None, "downloads", 0)[:-1], "a release file was downloaded before the choice")
        calls = self.tool_calls()
        for tool in ("hdiutil", "codesign", "spctl", "lsof"):
            check(any(c[0] == tool for c in calls), "the installation never ran %s" % tool)
        self.screen.shot("installed")

    def step_crash(self):
        """A newer release; its installation is killed with SIGKILL once the transaction record
        exists; the next start's recovery leaves each bundle wholly old or wholly new."""
        sequence = self.service.control("/control/release", {"sku": self.product, "version": "1.1.0"})["sequence"]
        check(sequence == 2, "the newer release got the sequence %s" % sequence)
        before = {f: (self.disk.inode(f), self.disk.receipt(f)) for f in ("audioUnit", "vst3")}
        hold = os.path.join(self.options.tools, "hold")
        held = os.path.join(self.options.tools, "held")
        open(hold, "w").close()

        self.check_for_updates("1.1.0", 2)
        self.open_product_page("1.1.0")
        self.screen.shot("newer-release")
        self.choose_formats([2])
        wait_for("the bundle check to hold halfway through the exchanges", lambda: os.path.exists(held), 60, 0.1)
        record = self.disk.record(self.product)
        # The formats are exchanged in the order the package lists them, which follows the file
        # system's directory order: either may come first.
        orders = {"2 undo 0 1\n": ("audioUnit", "vst3"), "2 undo 1 0\n": ("vst3", "audioUnit")}
        check(record in orders, "the transaction record while held reads %r" % record)
        first, second = orders[record]
        check(self.disk.version(first) == "1.1.0" and self.disk.journal(first),
              "%s, first in the record, was not exchanged under a journal before the hold:\n%s"
              % (first, self.disk.describe()))
        check(self.disk.version(second) == "1.0.0", "%s changed before its exchange" % second)
        self.screen.shot("held")

        self.app.process.kill()
        self.app.process.wait()
        with open(held) as f:
            sleeper = int(f.read().strip())
        try:
            os.kill(sleeper, 9)
        except ProcessLookupError:
            pass
        os.unlink(hold)
        os.unlink(held)
        check(self.disk.record(self.product) == record, "the record changed when the application was killed")

        mark = len(self.service.log())
        self.app.start()
        self.wait_window()

        def recovered():
            return self.disk.record(self.product) is None and not any(
                self.disk.journal(f) for f in ("audioUnit", "vst3"))
        wait_for("start-up recovery to settle the record and the journals", recovered, 30, 0.2)
        for fmt in ("audioUnit", "vst3"):
            version = self.disk.version(fmt)
            receipt = self.disk.receipt(fmt)
            check(version in ("1.0.0", "1.1.0"), "%s has the version %s after recovery" % (fmt, version))
            check(receipt == ({"1.0.0": 1, "1.1.0": 2}[version], self.disk.inode(fmt)),
                  "%s %s has the receipt %s after recovery" % (fmt, version, receipt))
            # Whole: every file of the bundle matches its signed listing (the stand-in's deep check).
            verify = self.screen.run(os.path.join(self.options.tools, "codesign"), "--verify", "--deep", "--strict",
                                     self.disk.bundle(fmt))
            check(verify.returncode == 0, "%s is not a whole bundle after recovery: %s" % (fmt, verify.stdout))
        # The record said undo: both formats are back at the release they had, in the same folders.
        for fmt in ("audioUnit", "vst3"):
            check(self.disk.version(fmt) == "1.0.0" and (self.disk.inode(fmt), self.disk.receipt(fmt)) == before[fmt],
                  "%s was not rolled back to its old bundle:\n%s" % (fmt, self.disk.describe()))
        check(not requests(self.service.log(), None, "downloads", mark), "recovery downloaded something")
        wait_for("the restored window (sidebar shown)", self.shows_sidebar, 20, 0.3)
        self.screen.shot("recovered")

    def tool_calls(self):
        try:
            with open(os.path.join(self.options.tools, "calls.log")) as f:
                return [line.rstrip("\n").split("\t") for line in f]
        except OSError:
            return []

    def step_restore_and_sign_out(self):
        """Quit, start again: the session comes back silently; sign out revokes and forgets it."""
        before = self.remembered()
        check(before is not None, "nothing remembered before the restart")
        self.app.quit()
        check(self.remembered() == before, "quitting changed the remembered sign-in")

        mark = len(self.service.log())
        self.app.start()
        self.wait_window()
        refresh = self.wait_request("/api/vesk/refresh", mark, "the silent restore's refresh", 30)
        check(refresh["status"] == 200 and refresh.get("result") == "rotated" and refresh["presented"] == before[1],
              "the restore did not present the remembered token: %s" % refresh)
        after = wait_for("the rotated token in the keychain",
                         lambda: (lambda r: r if r and r[1] == refresh["refresh"] else None)(self.remembered()), 15)
        check(after[0] == EMAIL, "the keychain's e-mail changed to %r" % after[0])
        wait_for("the restored window (sidebar shown)", self.shows_sidebar, 15, 0.3)
        check(not requests(self.service.log(), "/vesk-connect.html", since=mark),
              "the restore opened the browser sign-in")
        self.screen.shot("restored")

        self.screen.click(layout.sidebar_row(2), "the sidebar's \"Account\"")
        time.sleep(0.5)
        mark = len(self.service.log())
        self.screen.click(layout.account_panel_sign_out(), "\"Sign out of Vesk\"")
        logout = self.wait_request("/api/vesk/logout", mark, "the revocation after sign-out", 20)
        check(len(self.service.log()) == mark + 1, "more than the revocation after sign-out: %s"
              % self.service.log()[mark:])
        check(logout["status"] == 200, "the revocation failed: %s" % logout)
        revoked = self.service.state_now()["revocations"]
        check(any(r["refreshToken"] == after[1] and r["refreshKnown"] for r in revoked),
              "the service saw no revocation of the live refresh token: %s" % revoked)
        wait_for("the keychain item to go", lambda: self.remembered() is None and not Keychain.items(), 10)
        wait_for("the welcome after sign-out", lambda: not self.shows_sidebar(), 10, 0.3)
        self.screen.shot("signed-out")
        self.app.quit()

    # --- the run ---

    def run(self):
        # (name, step, whether a failure ends the run): a step that only checks what the user sees
        # and leaves the application as the next step expects lets the run go on after a failure.
        steps = [
            ("1 sign in through the browser", self.step_sign_in, True),
            ("2 catalogue and inbox", self.step_catalogue_and_inbox, True),
            ("3 start installing two formats, the download slowed", self.step_start_install, True),
            ("4 sidebar clicks and a focused Return during the download", self.step_busy_clicks, False),
            ("5 finish installing the two formats", self.step_finish_install, True),
            ("6 SIGKILL halfway through an update", self.step_crash, True),
            ("7 restore and sign out", self.step_restore_and_sign_out, True),
        ]
        started = time.monotonic()
        self.service = Service(self.options.service, os.path.join(self.options.run, "service"), self.options.tls,
                               self.logs)
        current = "start"
        failed = []
        try:
            for name, step, fatal in steps:
                current = name
                began = time.monotonic()
                try:
                    step()
                except StepFailed as failure:
                    if fatal:
                        raise
                    failed.append(name)
                    print("e2e: FAILED in step %s (%.1f s): %s" % (name, time.monotonic() - began, failure), flush=True)
                    self.screen.shot("failure")
                    continue
                print("e2e: step %s passed (%.1f s)" % (name, time.monotonic() - began), flush=True)
        except Exception as failure:  # every failure becomes one report
            self.report(current, failure)
            return 1
        finally:
            self.app.kill()
            self.service.stop()
        if failed:
            print("e2e: %d of %d steps passed in %.1f s; failed: %s" % (
                len(steps) - len(failed), len(steps), time.monotonic() - started, "; ".join(failed)), flush=True)
            return 1
        print("e2e: all steps passed in %.1f s" % (time.monotonic() - started), flush=True)
        return 0

    def report(self, step, failure):
        print("e2e: FAILED in step %s: %s" % (step, failure), flush=True)
        if not isinstance(failure, StepFailed):
            traceback.print_exc(file=sys.stdout)
        try:
            self.screen.shot("failure")
        except Exception:
            pass
        print("e2e: the service's request log:")
        try:
            for entry in self.service.log():
                print("  ", entry)
        except Exception as error:
            print("   (unavailable: %s)" % error)
        print("e2e: installed files:\n" + self.disk.describe())
        print("e2e: screenshots in %s, logs in %s" % (self.options.screens, self.logs), flush=True)


def main():
    parser = argparse.ArgumentParser()
    for name in ("app", "service", "tools", "tls", "run", "screens"):
        parser.add_argument("--" + name, required=True)
    return Run(parser.parse_args()).run()


if __name__ == "__main__":
    sys.exit(main())
