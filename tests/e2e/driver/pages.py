"""What the normal layout shows, read from the screen: the selected sidebar row, the page whose
title the header shows, and the sidebar rows that draw the keyboard focus ring."""

import time

import layout
from harness import StepFailed, check, wait_for

ROWS = ("Home", "Plugins", "Account")
SELECTED_FILL = (0xF0, 0xF1, 0xE9)  # a selected row's fill
TITLE_TOLERANCE = 0.005  # the share of a title cell's pixels that may differ from the page's own


def differing_share(a, b, limit=1.0):
    """The share of pixels whose colours differ by more than 24 in any channel; counting stops
    once it passes `limit`."""
    if a == b:
        return 0.0
    count = len(a) // 3
    if len(b) != len(a) or not count:
        return 1.0
    most, differ = limit * count, 0
    for i in range(0, count * 3, 3):
        if abs(a[i] - b[i]) > 24 or abs(a[i + 1] - b[i + 1]) > 24 or abs(a[i + 2] - b[i + 2]) > 24:
            differ += 1
            if differ > most:
                break
    return differ / count


class View:
    """One reading of the sidebar rows and the title cell."""

    def __init__(self, rows_box, rows_data, cell, titles):
        self.rows_box, self.rows_data, self.cell = rows_box, rows_data, cell
        rows = [layout.sidebar_row_bounds(i) for i in range(len(ROWS))]
        # A selected row is filled edge to edge; sample it right of its text, clear of the corners.
        fills = [self.pixel(x + w - 30, y + h // 2) for x, y, w, h in rows]
        chosen = [i for i, fill in enumerate(fills) if max(abs(a - b) for a, b in zip(fill, SELECTED_FILL)) <= 16]
        self.selected = chosen[0] if len(chosen) == 1 else None
        # The ring runs just inside a row's outline: a bright pixel on the top edge of a row that is
        # not selected (an unselected row's outline and fill are dark).
        self.focused = [i for i, (x, y, w, h) in enumerate(rows) if i != self.selected and any(
            min(self.pixel(x + w // 2, y + dy)) >= 0x90 for dy in range(0, 4))]
        scores = sorted((differing_share(cell, reference, TITLE_TOLERANCE), page) for page, reference in titles.items())
        self.title = scores[0][1] if scores and scores[0][0] <= TITLE_TOLERANCE else None

    def pixel(self, x, y):
        bx, by, bw, _ = self.rows_box
        at = ((y - by) * bw + (x - bx)) * 3
        return tuple(self.rows_data[at:at + 3])

    def describe(self):
        name = lambda i: ROWS[i] if i is not None else "none"  # noqa: E731
        return "selected row %s, title of %s, focus ring on %s" % (
            name(self.selected), name(self.title), ", ".join(ROWS[i] for i in self.focused) or "no row")


class Pages:
    def __init__(self, screen):
        self.screen = screen
        self.titles = {}  # row index -> the title cell while that row's page shows
        self.origin = None  # the window's top left on the screen

    def locate(self):
        """Finds the window once; the reads below use its place without asking again."""
        window = self.screen.wait_window(10)
        self.origin = (window[1], window[2])

    def region(self, rect):
        x, y, w, h = rect
        data = self.screen.region_screen((self.origin[0] + x, self.origin[1] + y, w, h))
        check(len(data) == w * h * 3, "could not read %s of the window from the screen" % (rect,))
        return data

    def press(self, row, hand):
        """A press on a row where a hand would put it (anywhere on the row clear of its ends), held
        80 to 150 ms."""
        x, y = layout.sidebar_row(row)
        _, _, w, h = layout.sidebar_row_bounds(row)
        x += round(hand.uniform(-(w // 2 - 30), w // 2 - 30))
        y += round(hand.uniform(-(h // 2 - 12), h // 2 - 12))
        self.screen.press(self.origin[0] + x, self.origin[1] + y, hand.uniform(0.08, 0.15),
                          "the sidebar's \"%s\"" % ROWS[row])

    def read(self):
        first, last = layout.sidebar_row_bounds(0), layout.sidebar_row_bounds(len(ROWS) - 1)
        # The rows' centre column (the focus ring) to the column where a selected row's fill shows.
        rows_box = (first[0] + first[2] // 2, first[1], first[2] // 2 - 29, last[1] + last[3] - first[1])
        return View(rows_box, self.region(rows_box), self.region(layout.page_title()), self.titles)

    def wait_shown(self, row, timeout):
        """The view once `row` is selected and its title shows, or None after `timeout` seconds."""
        deadline = time.monotonic() + timeout
        while True:
            view = self.read()
            if view.selected == row and view.title == row:
                return view
            if time.monotonic() > deadline:
                return None
            time.sleep(0.05)

    def wait_focus(self, timeout):
        """The first sidebar row seen with the focus ring within `timeout` seconds, or None."""
        deadline = time.monotonic() + timeout
        while True:
            focused = self.read().focused
            if focused:
                return focused[0]
            if time.monotonic() > deadline:
                return None
            time.sleep(0.05)

    def learn(self):
        """Opens each sidebar row with a plain click while nothing runs and keeps its page's title
        cell, so that later reads can tell the pages apart."""
        self.titles = {}
        self.locate()
        for row in range(len(ROWS)):
            self.screen.click(layout.sidebar_row(row), "the sidebar's \"%s\"" % ROWS[row])
            wait_for("the sidebar's \"%s\" to be selected" % ROWS[row], lambda: self.read().selected == row, 10, 0.1)
            last = [None]

            def settled():
                cell = self.read().cell
                same = cell == last[0]
                last[0] = cell
                return same
            wait_for("the title of \"%s\" to settle" % ROWS[row], settled, 10, 0.2)
            self.titles[row] = last[0]
        for a in range(len(ROWS)):
            for b in range(a + 1, len(ROWS)):
                if differing_share(self.titles[a], self.titles[b]) <= 4 * TITLE_TOLERANCE:
                    raise StepFailed("the pages \"%s\" and \"%s\" show the same title" % (ROWS[a], ROWS[b]))
