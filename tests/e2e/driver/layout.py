"""Where the window's controls are, in window coordinates, for the window's full size of 1800 x 940.

The numbers follow the window's own layout rules (sidebar, sign-in card, home and catalogue panels,
the main component's header, update row and footer, the privacy card), so a click lands where a
user would click. Each function returns the centre of the control as (x, y).
"""

WIDTH, HEIGHT = 1800, 940


def centre(x, y, w, h):
    return (x + w // 2, y + h // 2)


# --- the welcome (signed out, not dismissed): only the sign-in card and the privacy controls ---

def welcome_viewport():
    # The bounds less 24 on every side, less the 42-pixel footer strip.
    return (24, 24, WIDTH - 48, HEIGHT - 48 - 42)


def sign_in_card(preferred_height):
    vx, vy, w, h = welcome_viewport()
    page_height = max(h, preferred_height + 110)
    card_width = min(460, w - 24)
    x = (w - card_width) // 2
    y = max(24, (page_height - preferred_height - 60) // 2)
    return (vx + x, vy + y, card_width, preferred_height)


def sign_in_card_buttons(preferred_height, count):
    """Centres of the card's action buttons, in row order."""
    x, y, w, h = sign_in_card(preferred_height)
    cx, cy, cw = x + 26, y + 26, w - 52
    top = cy + 34 + 18 + 26 + 38 + 10  # header, gap, title, detail, gap (both texts present)
    bw = max(110, (cw - 10 * (count - 1)) // count)
    return [centre(cx + i * (bw + 10), top, bw, 38) for i in range(count)]


def privacy_buttons():
    """"Accept all" and "Reject optional" of the privacy card."""
    x, y, w, h = max(12, WIDTH - 410), max(12, HEIGHT - 290), 390, 240
    ax, ay, aw = x + 18, y + 18 + 28 + 104, w - 36
    half = aw // 2
    return centre(ax + 3, ay + 3, half - 6, 34), centre(ax + half + 3, ay + 3, aw - half - 6, 34)


# --- the normal layout ---

SIDEBAR_WIDTH = min(max(WIDTH // 7, 180), 236)
FEATURED_WIDTH = min(max((WIDTH - SIDEBAR_WIDTH) // 5, 210), 276)
FEATURED_X = WIDTH - FEATURED_WIDTH - 14
MAIN = (SIDEBAR_WIDTH, 0, max(0, FEATURED_X - SIDEBAR_WIDTH - 14), HEIGHT)


def sidebar_row_bounds(index):
    """(x, y, w, h) of row 0 Home, 1 Plugins, 2 Account."""
    h = min(max(HEIGHT // 15, 48), 58)
    return (16, 162 + index * (h + 12), SIDEBAR_WIDTH - 32, h)


def sidebar_row(index):
    """Row 0 Home, 1 Plugins, 2 Account."""
    return centre(*sidebar_row_bounds(index))


def page_title():
    """The header's page title cell, less the strip under it where the progress bar runs."""
    return (SIDEBAR_WIDTH + 22, 14, FEATURED_X - 14 - SIDEBAR_WIDTH - 44 - 685, 44)


def check_updates_button():
    mx, my, mw, mh = MAIN
    row = (mx + 18, my + mh - 42 - 48 + 6, mw - 36, 48 - 12)
    return centre(row[0] + row[2] - 180, row[1], 180, row[3])


def page_area():
    """The viewport of the normal layout: main less the 76-pixel header, the footer and update row."""
    mx, my, mw, mh = MAIN
    return (mx, my + 76, mw, mh - 76 - 42 - 48)


def product_page_verb(card_heights, index):
    """The verb button of the index-th card of a product page (no scrolling)."""
    x, top, w, h = product_page_card(card_heights, index)
    right = x + w - 16 - 32
    return centre(right - 92, top + (h - 30) // 2, 92, 30)


def home_tile(index, count):
    """A product tile of the home panel (signed in: the account line sits above the strip)."""
    px, py, pw, _ = page_area()
    strip_x, strip_y, strip_w = px + 24, py + 18 + 34 + 2 + 22 + 8 + 20, pw - 48
    width = (strip_w - 10 * (count - 1)) // count
    return centre(strip_x + index * (width + 10), strip_y, width, 148)


def product_page_card(card_heights, index):
    px, py, pw, _ = page_area()
    top = py + 40 + 18 + sum(h + 10 for h in card_heights[:index])
    return (px, top, pw, card_heights[index])


def product_page_release_line(card_height):
    """The strip of a single card's "Release v..." line (picture column, no detail lines)."""
    x, y, w, h = product_page_card([card_height], 0)
    return (x + h + 16, y + 12 + 20 + 3 + 17, 200, 16)


def account_panel_sign_out():
    px, py, _, _ = page_area()
    return centre(px + 145 + 10 + 190 + 10, py + 38 + 54, 145, 36)
