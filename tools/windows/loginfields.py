"""The login window as a desk shows it, at each display scale given: the account's avatar (a
JPEG photograph) in place of the default picture, and a typed user name and password each whole
and centred inside its field, so that no font taller than the field cuts them.

  loginfields.py --install DIR --run-with wine64 --wineserver PATH --shots DIR --account FILE
                 --scales 1 1.5 2

The installation's desk has signed in before, and the account file of that user names no
password, so the window opens with the user name filled in and waits. Each scale is the desk's
display setting, as a user sets it: its DPI (96 at 100 %) in Wine's registry, which the next
process started reads.
"""

import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "demo"))
import scripteduser  # noqa: E402
from scripteduser import LOGIN, Desktop, drawn, start, wait_exit  # noqa: E402

AVATAR = 96  # logical pixels
FIELDS = (("user name", (210, 84), "Alice@Tova-Mail.Example"),
          ("password", (210, 120), "Open-Sesame7"))


def is_warm(colour):
    """The avatar's photograph: orange to red, which the default picture never is."""
    red, green, blue = colour
    return red > 170 and 30 < green < 190 and blue < 110


def avatar_shows(area):
    need = int(0.6 * (AVATAR * scripteduser.SCALE) ** 2)
    return lambda picture: scripteduser.count_pixels(picture, area, is_warm) >= need


def interior(picture, seed):
    """The box of the field's white interior: the white pixels connected to the seed."""
    pixels = picture.load()
    width, height = picture.size
    seen = {seed}
    pending = [seed]
    while pending:
        x, y = pending.pop()
        for neighbour in ((x + 1, y), (x - 1, y), (x, y + 1), (x, y - 1)):
            if neighbour not in seen and 0 <= neighbour[0] < width and \
                    0 <= neighbour[1] < height and min(pixels[neighbour]) >= 235:
                seen.add(neighbour)
                pending.append(neighbour)
    xs = [x for x, _ in seen]
    ys = [y for _, y in seen]
    return min(xs), min(ys), max(xs), max(ys)


def dark_pixels(picture, box):
    left, top, right, bottom = box
    return scripteduser.count_pixels(picture, (left, top, right - left + 1, bottom - top + 1),
                                     lambda colour: sum(colour) < 3 * 140)


def text_box(before, after, box):
    """The pixels inside box that the typing darkened: their count and their bounding box."""
    left, top, right, bottom = box
    was, now = before.load(), after.load()
    dark = [(x, y) for y in range(top, bottom + 1) for x in range(left, right + 1)
            if sum(now[x, y]) < 3 * 140 and min(was[x, y]) >= 200]
    if not dark:
        return 0, None
    xs = [x for x, _ in dark]
    ys = [y for _, y in dark]
    return len(dark), (min(xs), min(ys), max(xs), max(ys))


def fault(before, after, box, typed):
    """What is wrong with the typed text in the field, or None when it is whole and centred."""
    count, text = text_box(before, after, box)
    if count < 3 * len(typed) * scripteduser.SCALE ** 2:
        return "hardly any of the text shows (%d dark pixels)" % count
    top, bottom = box[1], box[3]
    if text[1] - top < 2 or bottom - text[3] < 2:
        return "the text is cut at the field's edge (text rows %d-%d, field %d-%d)" % (
            text[1], text[3], top, bottom)
    middle, field_middle = (text[1] + text[3]) / 2, (top + bottom) / 2
    if abs(middle - field_middle) > (bottom - top) / 6:
        return "the text is not centred (text rows %d-%d, field %d-%d)" % (
            text[1], text[3], top, bottom)
    return None


def set_display_scale(wine, wineserver, scale):
    subprocess.run([wine, "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels",
                    "/t", "REG_DWORD", "/d", str(round(96 * scale)), "/f"],
                   capture_output=True, check=True)
    subprocess.run([wineserver, "-w"], check=True)
    scripteduser.SCALE = scale


def check_scale(desktop, install, scale):
    percent = round(scale * 100)
    launcher = start(install + "/TovaLogin.exe")
    login = desktop.wait_window(LOGIN, launcher.pid)
    area = desktop.geometry(login)
    shows_avatar = avatar_shows(area)
    picture = desktop.shot("login-%d" % percent, "At %d %%: the login window shows the "
                           "account's avatar, a JPEG photograph." % percent,
                           lambda picture: drawn(area)(picture) and shows_avatar(picture))
    if not shows_avatar(picture):
        raise SystemExit("at %d %% the login window does not show the JPEG avatar" % percent)
    for name, point, typed in FIELDS:
        desktop.click(login, *point)
        desktop.press(login, "ctrl+a")
        desktop.press(login, "BackSpace")
        seed = scripteduser.inside(area, *point, 0, 0)[:2]
        before = desktop.picture(os.path.join(desktop.shots, "before.png"))
        # The field is empty once its interior is white again but for the caret.
        for _ in range(50):
            box = interior(before, seed)
            if box[3] - box[1] > 10 * scale and dark_pixels(before, box) <= 3 * (box[3] - box[1]):
                break
            before = desktop.picture(os.path.join(desktop.shots, "before.png"))
        else:
            raise SystemExit("at %d %% the %s field did not empty" % (percent, name))
        desktop.type(typed)
        after = desktop.shot("login-%d-%s" % (percent, name.replace(" ", "-")),
                             "At %d %%: the %s typed." % (percent, name),
                             lambda picture: fault(before, picture, box, typed) is None)
        problem = fault(before, after, box, typed)
        if problem:
            raise SystemExit("at %d %%, the %s: %s" % (percent, name, problem))
    os.remove(os.path.join(desktop.shots, "before.png"))
    desktop.click(login, 307, 16)  # its close button ends it
    wait_exit(launcher, "the launcher")
    desktop.note("At %d %% the avatar showed and both texts lay whole inside their fields.\n"
                 % percent)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--install", required=True)
    parser.add_argument("--shots", required=True)
    parser.add_argument("--account", required=True)
    parser.add_argument("--run-with", required=True, help="a loader such as wine64")
    parser.add_argument("--wineserver", required=True)
    parser.add_argument("--scales", type=float, nargs="+", default=[1])
    arguments = parser.parse_args()
    scripteduser.RUN_WITH.append(arguments.run_with)
    desktop = Desktop(arguments.shots, arguments.account)
    desktop.note("## The login window at %s\n" % ", ".join(
        "%d %%" % round(scale * 100) for scale in arguments.scales))
    for scale in arguments.scales:
        set_display_scale(arguments.run_with, arguments.wineserver, scale)
        check_scale(desktop, arguments.install, scale)


if __name__ == "__main__":
    main()
