"""Word-mark, pictures and warning marks of both programs."""

import math

from canvas import (Canvas, VerticalGradient, as_palette, circle, ellipse, polygon, polyline,
                    rgb, text, text_width, union)

WORDMARK_TEXT = "Tova"
WORDMARK_GREY = rgb("#7B8791")
LEAF_GREEN = rgb("#5DB43A")
LEAF_VEIN = rgb("#C8EBB4")


def leaf(cx, cy, length, width, angle):
    """A pointed leaf centred on (cx, cy), its axis turned by angle degrees from upright."""
    turn = math.radians(angle)
    outline = []
    steps = 24
    for side in (1, -1):
        for i in range(steps + 1):
            t = i / steps if side == 1 else 1 - i / steps
            along = (t - 0.5) * length
            across = side * math.sin(math.pi * t) * width / 2
            outline.append((cx + along * math.sin(turn) + across * math.cos(turn),
                            cy - along * math.cos(turn) + across * math.sin(turn)))
    return polygon(outline)


def _leaf_vein(cx, cy, length, angle, width):
    turn = math.radians(angle)
    half = length * 0.32
    ends = [(cx + s * half * math.sin(turn), cy - s * half * math.cos(turn)) for s in (-1, 1)]
    return polyline(ends, width)


def draw_wordmark(canvas, x, y, width, height, lettering=WORDMARK_GREY):
    """The product word-mark: a small green leaf followed by the name, within the box."""
    leaf_size = height * 0.78
    cx, cy = x + leaf_size * 0.5, y + height * 0.5
    canvas.paint(leaf(cx, cy, leaf_size, leaf_size * 0.52, 40), LEAF_GREEN)
    canvas.paint(_leaf_vein(cx, cy, leaf_size, 40, max(height / 24, 0.6)), LEAF_VEIN)
    text_left = x + leaf_size + height * 0.06
    size = height * 0.82
    room = x + width - text_left
    size = min(size, size * room / text_width(WORDMARK_TEXT, size))
    canvas.paint(text((text_left, cy), WORDMARK_TEXT, size, anchor="lm", stroke=size / 22),
                 lettering)


def icon():
    canvas = Canvas(48, 21)
    draw_wordmark(canvas, 1, 1, 46, 19)
    return canvas.result()


def avatar():
    canvas = Canvas(96, 96)
    head = circle(48, 35, 17)
    shoulders = ellipse((15, 58, 81, 128))
    canvas.paint(union(head, shoulders), rgb("#000000"))
    return as_palette(canvas.result())


def logo():
    canvas = Canvas(32, 32)
    bubble = union(ellipse((2, 3, 30, 25)), polygon([(7, 19), (5, 29), (15, 23)]))
    canvas.shadow(bubble, rgb("#0B3C73", 70), 0.8)
    canvas.paint(bubble, VerticalGradient(3, 29, [(0, rgb("#7CC4F8")), (1, rgb("#1C62BE"))]))
    gloss = ellipse((6, 4.5, 26, 15))
    canvas.paint(gloss, VerticalGradient(4.5, 15, [(0, rgb("#FFFFFF", 200)),
                                                   (1, rgb("#FFFFFF", 20))]))
    return as_palette(canvas.result())


def _exclamation(cx, top, bottom, width):
    """A white exclamation mark: a bar from top to bottom and a dot below it."""
    return union(polyline([(cx, top), (cx, bottom)], width),
                 circle(cx, bottom + width * 1.55, width * 0.62))


def mark():
    canvas = Canvas(16, 16)
    canvas.paint(circle(8, 8, 7.5), rgb("#D49B00"))
    canvas.paint(circle(8, 8, 6.6), VerticalGradient(1, 15, [(0, rgb("#FFE066")),
                                                            (1, rgb("#F2B807"))]))
    canvas.paint(_exclamation(8, 4.2, 8.6, 1.9), rgb("#FFFFFF"))
    return canvas.result()


def warning_img():
    canvas = Canvas(42, 42)
    canvas.paint(circle(21, 21, 20.5), rgb("#E26A5F"))
    canvas.paint(circle(21, 21, 19.3), VerticalGradient(2, 40, [(0, rgb("#F9A196")),
                                                               (1, rgb("#EF7467"))]))
    canvas.paint(_exclamation(21, 10, 24, 4.4), rgb("#FFFFFF"))
    return canvas.result()


def _beetle(canvas):
    legs = rgb("#5A2E0C")
    for side in (1, -1):
        for y, reach in ((12, -3), (17, 0), (22, 3)):
            start = (15 + side * 4, y)
            canvas.paint(polyline([start, (15 + side * 10, y + reach)], 1.4), legs)
        canvas.paint(polyline([(15 + side * 2, 6), (15 + side * 5, 1.5)], 1.1), legs)
    canvas.paint(circle(15, 7.5, 4), legs)
    canvas.paint(ellipse((6, 9, 24, 29)), rgb("#B85A0E"))
    canvas.paint(ellipse((7, 10, 23, 28)), VerticalGradient(10, 28, [(0, rgb("#FFAE4A")),
                                                                    (1, rgb("#EE7A10"))]))
    canvas.paint(polyline([(15, 11), (15, 27.5)], 1.0), rgb("#9A4A0A"))
    for spot in ((11, 16), (19, 16), (12, 23), (18, 23)):
        canvas.paint(circle(*spot, 1.5), rgb("#A4500D"))


def _warning_triangle(canvas):
    corners = [(24.5, 17.5), (31.5, 31), (17.5, 31)]
    canvas.paint(polygon(corners), rgb("#9C6A00"))
    inner = [(24.5, 19.6), (30.0, 30.1), (19.0, 30.1)]
    canvas.paint(polygon(inner), rgb("#FFD633"))
    canvas.paint(union(polyline([(24.5, 22.5), (24.5, 26.3)], 1.3), circle(24.5, 28.3, 0.75)),
                 rgb("#3A2A00"))


def window_icon():
    canvas = Canvas(32, 32)
    _beetle(canvas)
    _warning_triangle(canvas)
    return canvas.result()


def launcher_images():
    return {
        "icon.png": icon(),
        "avatar.png": avatar(),
        "logo.png": logo(),
        "mark.png": mark(),
    }


def crash_reporter_images():
    return {
        "warning_img.png": warning_img(),
        "window_icon.png": window_icon(),
    }
