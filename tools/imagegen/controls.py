"""State images of the launcher's buttons and check boxes."""

from PIL import ImageOps

from canvas import (Canvas, VerticalGradient, opaque_on, polyline, rect, rgb, rounded, union)

WHITE = rgb("#FFFFFF")
SLATE = rgb("#34434F")
TOUR_BAND = rgb("#E6EBEF")  # the tour pages' bottom band, behind the main button


def _cross(cx, cy, half, width):
    return union(polyline([(cx - half, cy - half), (cx + half, cy + half)], width),
                 polyline([(cx - half, cy + half), (cx + half, cy - half)], width))


def _close(height, tab, outline):
    """A tab hanging from the top edge, rounded at the bottom, with a white cross."""
    canvas = Canvas(28, height)
    shape = union(rect((0, 0, 28, 6)), rounded((0, 0, 28, height), 4))
    canvas.paint(shape, tab)
    cy = 9.5
    if outline:
        canvas.paint(_cross(14, cy, 4.2, 4.0), outline)
    canvas.paint(_cross(14, cy, 4.2, 2.0), WHITE)
    return canvas.result()


def close_images():
    fade = VerticalGradient(0, 21, [(0, rgb("#D4DBE2")), (0.3, rgb("#D4DBE2")),
                                    (1, rgb("#D4DBE2", 0))])
    hover = VerticalGradient(0, 22, [(0, rgb("#E95744")), (1, rgb("#D9402D"))])
    pressed = VerticalGradient(0, 22, [(0, rgb("#C73623")), (1, rgb("#B0301E"))])
    return {
        "close.png": _close(21, fade, SLATE),
        "close_hover.png": _close(22, hover, None),
        "close_pressed.png": _close(22, pressed, None),
    }


def _glow_button(fill):
    """The sign-in button with the light-blue glow around it (146x32)."""
    canvas = Canvas(146, 32)
    canvas.paint(rounded((0, 0, 146, 32), 5), rgb("#A9DAF7", 110))
    canvas.paint(rounded((0.5, 0.5, 145.5, 31.5), 4.5), rgb("#8FD0F5", 150))
    canvas.paint(rounded((1, 1, 145, 31), 4), rgb("#6CBDEB"))
    canvas.paint(rounded((2, 2, 144, 30), 3), fill)
    return canvas.result()


def login_images():
    normal = Canvas(143, 29)
    normal.paint(rounded((0, 0, 143, 29), 3), rgb("#AEB8C1"))
    normal.paint(rounded((1, 1, 142, 28), 2), rgb("#F7FAFD"))
    grey = VerticalGradient(2, 30, [(0, rgb("#FDFEFE")), (1, rgb("#E1E6EA"))])
    return {
        "login.png": normal.result(),
        "login_hover.png": _glow_button(grey),
        "login_pressed.png": _glow_button(rgb("#F7FAFD")),
    }


def _check_box(box_fill, border, ticked):
    canvas = Canvas(16, 16)
    canvas.paint(rounded((1, 1, 15, 15), 1), border)
    canvas.paint(rect((2, 2, 14, 14)), box_fill)
    if ticked:
        tick = polyline([(4.3, 8.2), (6.8, 10.9), (11.8, 4.8)], 2.0)
        canvas.paint(tick, rgb("#3CA83A"))
    return canvas.result()


def check_box_images():
    white = rgb("#FFFFFF")
    disabled = rgb("#E5EAEE")
    grey_blue = rgb("#8497A8")
    bright_blue = rgb("#1E90F0")
    return {
        "chkbox_checked.png": _check_box(white, grey_blue, True),
        "chkbox_checked_hover.png": _check_box(white, bright_blue, True),
        "chkbox_checked_disable.png": _check_box(disabled, rgb("#B7C2CC"), True),
        "chkbox_unchecked.png": _check_box(white, grey_blue, False),
        "chkbox_unchecked_hover.png": _check_box(white, bright_blue, False),
        "chkbox_unchecked_disable.png": _check_box(disabled, grey_blue, False),
    }


def _tour_button(centre, top, border):
    """A blue rounded button, lighter at the top and flat from the middle down."""
    canvas = Canvas(96, 32)
    canvas.paint(rounded((0, 0, 96, 32), 4), border)
    canvas.paint(rounded((1, 1, 95, 31), 3), VerticalGradient(1, 16, [(0, top), (1, centre)]))
    return canvas.result()


def tour_button_images():
    hover = _tour_button(rgb("#5F94D4"), rgb("#7FAEE3"), rgb("#4A7FBF"))
    pressed = _tour_button(rgb("#4F7DC2"), rgb("#6690CC"), rgb("#3D69A8"))
    return {
        "pp-btn.png": _tour_button(rgb("#6DA9E6"), rgb("#9CCAF4"), rgb("#5A95D2")),
        # Hover and pressed are opaque: laid on the band colour behind the button.
        "pp-btn-hover.png": opaque_on(hover, TOUR_BAND),
        "pp-btn-pressed.png": opaque_on(pressed, TOUR_BAND),
    }


def _chevron(colour):
    """A left-pointing chevron with a soft dark halo, so it reads on light pictures."""
    canvas = Canvas(25, 38)
    stroke = polyline([(16, 8), (8, 19), (16, 30)], 3.6)
    canvas.shadow(stroke, rgb("#24313C", 190), 1.3)
    canvas.paint(stroke, colour)
    return canvas.result()


def arrow_images():
    left = _chevron(WHITE)
    left_down = _chevron(rgb("#8ECFFF"))
    return {
        "pp-btn-left.png": left,
        "pp-btn-left-down.png": left_down,
        "pp-btn-right.png": ImageOps.mirror(left),
        "pp-btn-right-down.png": ImageOps.mirror(left_down),
    }


def images():
    result = {}
    for group in (close_images, login_images, check_box_images, tour_button_images,
                  arrow_images):
        result.update(group())
    return result
