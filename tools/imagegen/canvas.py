"""Drawing helpers shared by the image modules.

Shapes are drawn at SCALE times the picture's size and reduced by area averaging at the end,
which gives smooth edges while shapes placed on whole pixels stay crisp.

Coordinates are always in picture (logical) pixels. At density 2 the same drawing comes out at
twice the pixel size, for screens at 150 % and 200 %: every edge is drawn again at the finer
grid, not enlarged from the 1x picture.
"""

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

SCALE = 4
FONT_PATH = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"
_density = 1


def set_density(density):
    """Output pixels per picture pixel for the canvases made from now on (1 or 2)."""
    global _density
    _density = density


def density():
    return _density


def _factor():
    """Drawing-grid pixels per picture pixel."""
    return SCALE * _density


def rgb(hex_text, alpha=255):
    """'#RRGGBB' as an RGBA tuple."""
    value = int(hex_text.lstrip("#"), 16)
    return (value >> 16 & 0xFF, value >> 8 & 0xFF, value & 0xFF, alpha)


def mix(first, second, amount):
    """The colour amount (0..1) of the way from first to second."""
    return tuple(round(a + (b - a) * amount) for a, b in zip(first, second))


class VerticalGradient:
    """Colour stops (fraction, colour) between two picture rows."""

    def __init__(self, top, bottom, stops):
        self.top = top
        self.bottom = bottom
        self.stops = stops

    def colour_at(self, y):
        span = max(self.bottom - self.top, 1e-9)
        t = min(max((y - self.top) / span, 0.0), 1.0)
        for (t0, c0), (t1, c1) in zip(self.stops, self.stops[1:]):
            if t <= t1:
                return mix(c0, c1, 0.0 if t1 == t0 else (t - t0) / (t1 - t0))
        return self.stops[-1][1]

    def layer(self, size):
        image = Image.new("RGBA", size)
        draw = ImageDraw.Draw(image)
        for row in range(size[1]):
            # Sample the middle of each scaled row.
            draw.line([(0, row), (size[0], row)], fill=self.colour_at((row + 0.5) / _factor()))
        return image


def font(size):
    return ImageFont.truetype(FONT_PATH, round(size * _factor()))


def text_width(text, size):
    return font(size).getlength(text) / _factor()


# Shapes are callables drawing white on a scaled mask; coordinates are in picture pixels.

def _scaled(points):
    return [v * _factor() for v in points]


def rect(box):
    return lambda draw: draw.rectangle(_scaled(box[:2]) + [box[2] * _factor() - 1,
                                                          box[3] * _factor() - 1], fill=255)


def rounded(box, radius):
    return lambda draw: draw.rounded_rectangle(
        _scaled(box[:2]) + [box[2] * _factor() - 1, box[3] * _factor() - 1], radius * _factor(),
        fill=255)


def ellipse(box):
    return lambda draw: draw.ellipse(_scaled(box[:2]) + [box[2] * _factor() - 1,
                                                        box[3] * _factor() - 1], fill=255)


def circle(cx, cy, r):
    return ellipse((cx - r, cy - r, cx + r, cy + r))


def polygon(points):
    return lambda draw: draw.polygon([(x * _factor(), y * _factor()) for x, y in points],
                                     fill=255)


def polyline(points, width):
    """A stroke with round caps and joints."""
    def paint(draw):
        scaled = [(x * _factor(), y * _factor()) for x, y in points]
        draw.line(scaled, fill=255, width=round(width * _factor()), joint="curve")
        r = width * _factor() / 2
        for x, y in scaled:
            draw.ellipse([x - r, y - r, x + r, y + r], fill=255)
    return paint


def text(position, content, size, anchor="mm", stroke=0.0):
    """Text placed by its anchor point; stroke thickens the glyphs for a bold look."""
    return lambda draw: draw.text(
        (position[0] * _factor(), position[1] * _factor()), content, font=font(size), fill=255,
        anchor=anchor, stroke_width=round(stroke * _factor()), stroke_fill=255)


def union(*shapes):
    def paint(draw):
        for shape in shapes:
            shape(draw)
    return paint


class Canvas:
    """An RGBA picture built from painted shapes, reduced to its real size by result()."""

    def __init__(self, width, height, background=(0, 0, 0, 0)):
        self.size = (width * _density, height * _density)
        self.image = Image.new("RGBA", (width * _factor(), height * _factor()), background)

    def mask(self, shape):
        mask = Image.new("L", self.image.size, 0)
        shape(ImageDraw.Draw(mask))
        return mask

    def paint(self, shape, fill, clip=None, blur=0.0):
        """Fills shape with a colour or a VerticalGradient; clip limits it to another shape."""
        mask = self.mask(shape)
        if clip is not None:
            mask = ImageChops.multiply(mask, self.mask(clip))
        if blur:
            mask = mask.filter(ImageFilter.GaussianBlur(blur * _factor()))
        if isinstance(fill, VerticalGradient):
            layer = fill.layer(self.image.size)
        else:
            layer = Image.new("RGBA", self.image.size, fill)
        layer.putalpha(ImageChops.multiply(layer.getchannel("A"), mask))
        self.image = Image.alpha_composite(self.image, layer)

    def shadow(self, shape, colour, blur):
        self.paint(shape, colour, blur=blur)

    def result(self):
        return self.image.resize(self.size, Image.BOX)


def opaque_on(image, background):
    """The picture laid on a solid background, written without an alpha channel."""
    base = Image.new("RGBA", image.size, background)
    return Image.alpha_composite(base, image).convert("RGB")


def as_palette(image):
    """An indexed-colour copy that keeps transparency (written with a tRNS chunk)."""
    return image.quantize(colors=256, method=Image.Quantize.FASTOCTREE)
