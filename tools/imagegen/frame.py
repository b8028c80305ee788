"""The login window's frame pieces and title bar background, set pixel by pixel.

Together the pieces draw a one-pixel black outline with rounded corners inside a five-pixel
shadow that fades to transparent; the window stretches the edges along its sides. The 1x
pieces are set by hand; at density 2 the same outline and shadow are computed on the finer
grid from the distance to the outline.
"""

import math

from PIL import Image, ImageOps

from canvas import density, mix, rgb

# Alpha from the outer pixel of an edge to the outline on its inner side.
EDGE_ALPHA = [4, 12, 23, 39, 58, 255]
EDGE_LENGTH = 8

# The top-left corner: alpha of black pixels, or an opaque colour where the outline curves.
CORNER = [
    [0, 0, 0, 1, 1, 1, 1, 2],
    [0, 1, 1, 1, 3, 4, 5, 7],
    [0, 1, 2, 4, 6, 8, 12, 15],
    [1, 1, 4, 7, 10, 15, 20, 25],
    [1, 3, 6, 10, 16, 22, 31, 38],
    [1, 4, 9, 15, 22, 32, 123, 212],
    [1, 6, 12, 20, 31, 148, (51, 53, 54, 255), rgb("#A4A9AD")],
    [2, 7, 15, 25, 38, 236, rgb("#BCC2C7"), rgb("#D0D6DC")],
]

# The shadow's alpha by distance (picture pixels) outside the outline, through the centres of
# the 1x edge's pixels.
SHADOW_PROFILE = [(0.0, 68), (0.5, 58), (1.5, 39), (2.5, 23), (3.5, 12), (4.5, 4), (5.5, 0)]
OUTLINE_AT = 5  # the outline's first column in an edge piece
CORNER_RADIUS = 2.5  # of the outline's outer curve
CORNER_INSIDE = rgb("#D1D9DF")  # the title bar's top colour, inside the curve
SUBSAMPLES = 4  # per pixel and direction

TITLE_SIZE = (2, 36)
TITLE_TOP = rgb("#D1D9DF")
TITLE_FILL = rgb("#F6FAFD")  # the window's content colour
TITLE_GRADIENT_END = 25


def _left_border():
    image = Image.new("RGBA", (len(EDGE_ALPHA), EDGE_LENGTH))
    for x, alpha in enumerate(EDGE_ALPHA):
        for y in range(EDGE_LENGTH):
            image.putpixel((x, y), (0, 0, 0, alpha))
    return image


def _left_top_corner():
    image = Image.new("RGBA", (len(CORNER[0]), len(CORNER)))
    for y, row in enumerate(CORNER):
        for x, value in enumerate(row):
            image.putpixel((x, y), value if isinstance(value, tuple) else (0, 0, 0, value))
    return image


def _shadow_alpha(distance):
    for (d0, a0), (d1, a1) in zip(SHADOW_PROFILE, SHADOW_PROFILE[1:]):
        if distance <= d1:
            return a0 + (a1 - a0) * (max(distance, d0) - d0) / (d1 - d0)
    return 0


def _frame_colour(distance):
    """Premultiplied colour at a signed distance from the outline's outer boundary."""
    if distance > 0:
        return (0, 0, 0, _shadow_alpha(distance))
    if distance > -1:
        return (0, 0, 0, 255)
    return CORNER_INSIDE


def _computed_piece(width, height, distance_at):
    """A piece at density 2; distance_at gives the signed distance at a picture point."""
    scale = density()
    image = Image.new("RGBA", (width * scale, height * scale))
    step = 1 / (scale * SUBSAMPLES)
    for py in range(height * scale):
        for px in range(width * scale):
            total = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SUBSAMPLES):
                for sx in range(SUBSAMPLES):
                    x = (px * SUBSAMPLES + sx + 0.5) * step
                    y = (py * SUBSAMPLES + sy + 0.5) * step
                    r, g, b, a = _frame_colour(distance_at(x, y))
                    for i, value in enumerate((r * a, g * a, b * a, a)):
                        total[i] += value
            alpha = total[3] / SUBSAMPLES ** 2
            colour = [round(c / total[3]) if total[3] else 0 for c in total[:3]]
            image.putpixel((px, py), tuple(colour) + (round(alpha),))
    return image


def _corner_distance(x, y):
    """Signed distance from the outline's rounded outer boundary in the top-left corner."""
    centre = OUTLINE_AT + CORNER_RADIUS
    qx, qy = centre - x, centre - y
    outside = math.hypot(max(qx, 0), max(qy, 0))
    return outside + min(max(qx, qy), 0) - CORNER_RADIUS


def _left_border_at_density():
    return _computed_piece(len(EDGE_ALPHA), EDGE_LENGTH, lambda x, y: OUTLINE_AT - x)


def _left_top_corner_at_density():
    return _computed_piece(len(CORNER[0]), len(CORNER), _corner_distance)


def _title_background():
    scale = density()
    image = Image.new("RGB", (TITLE_SIZE[0] * scale, TITLE_SIZE[1] * scale))
    for y in range(image.height):
        colour = mix(TITLE_TOP, TITLE_FILL, min(y / scale / TITLE_GRADIENT_END, 1.0))[:3]
        for x in range(image.width):
            image.putpixel((x, y), colour)
    return image


def images():
    hand_set = density() == 1
    left = _left_border() if hand_set else _left_border_at_density()
    top = left.transpose(Image.Transpose.TRANSPOSE)
    corner = _left_top_corner() if hand_set else _left_top_corner_at_density()
    bottom_corner = ImageOps.flip(corner)
    return {
        "left_border.png": left,
        "right_border.png": ImageOps.mirror(left),
        "top_border.png": top,
        "bottom_border.png": ImageOps.flip(top),
        "left_top_conner.png": corner,
        "right_top_conner.png": ImageOps.mirror(corner),
        "left_bottom_conner.png": bottom_corner,
        "right_bottom_conner.png": ImageOps.mirror(bottom_corner),
        "title_background.png": _title_background(),
    }
