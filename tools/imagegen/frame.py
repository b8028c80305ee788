"""The login window's frame pieces and title bar background, set pixel by pixel.

Together the pieces draw a one-pixel black outline with rounded corners inside a five-pixel
shadow that fades to transparent; the window stretches the edges along its sides.
"""

from PIL import Image, ImageOps

from canvas import mix, rgb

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


def _title_background():
    image = Image.new("RGB", TITLE_SIZE)
    for y in range(TITLE_SIZE[1]):
        colour = mix(TITLE_TOP, TITLE_FILL, min(y / TITLE_GRADIENT_END, 1.0))[:3]
        for x in range(TITLE_SIZE[0]):
            image.putpixel((x, y), colour)
    return image


def images():
    left = _left_border()
    top = left.transpose(Image.Transpose.TRANSPOSE)
    corner = _left_top_corner()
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
