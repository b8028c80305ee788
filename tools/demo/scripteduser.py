"""A scripted user for the demo on a display without anyone in front of it (Xvfb).

It starts the launcher or the crash reporter of a prepared installation folder, works it with
real pointer and key events (xdotool), photographs the screen at each step (ImageMagick's
import) and appends a short account of what it did and saw to a Markdown file. The environment
it is started with (HOME, TMPDIR, http_proxy, DISPLAY, ...) is the sandbox's. Under
QT_SCALE_FACTOR the windows are that much larger on the screen, and so are its sizes and clicks.

  scripteduser.py launcher|crash --install DIR --shots DIR --account FILE --title TEXT
                  [--run-with wine64] [--expect-failure]

With --run-with the Windows programs run under that loader (Wine), started by their Windows
paths so that they see the installation folder as a Windows desk would. With --expect-failure
the launcher's upgrade must fail: the user sees the failure dialog, gives up and quits.
"""

import argparse
import glob
import json
import os
import subprocess
import time

from PIL import Image

import versionrecord

WAIT_SECONDS = 40
SCALE = float(os.environ.get("QT_SCALE_FACTOR", "1"))
RUN_WITH = []


def on_screen(*logical):
    """Screen pixels of logical pixels."""
    return tuple(round(value * SCALE) for value in logical)


# Window sizes (logical) tell the windows apart in every language.
TOUR = (636, 564)
LOGIN = (329, 229)
UPDATE = (400, 90)
FAILED = (400, 120)
CRASH = (440, 370)


class Desktop:
    """The virtual screen: windows of a process, clicks, typing and screenshots."""

    def __init__(self, shots, account):
        self.shots = shots
        self.account = account
        self.count = 0
        os.makedirs(shots, exist_ok=True)

    @staticmethod
    def xdotool(*arguments):
        done = subprocess.run(["xdotool", *arguments], capture_output=True, text=True,
                              timeout=30)
        return done.stdout if done.returncode == 0 else ""

    def geometry(self, window):
        values = dict(line.split("=", 1) for line in
                      self.xdotool("getwindowgeometry", "--shell", window).split())
        return tuple(int(values.get(key, "0")) for key in ("X", "Y", "WIDTH", "HEIGHT"))

    def wait_window(self, size=None, pid=None, title=None, seconds=WAIT_SECONDS):
        """A visible window of that size and title, each when given (of the process, when
        given)."""
        deadline = time.monotonic() + seconds
        selector = ["--pid", str(pid)] if pid else ["--name", "."]
        while time.monotonic() < deadline:
            for window in self.xdotool("search", "--onlyvisible", *selector).split():
                if (not size or self.geometry(window)[2:] == on_screen(*size)) and \
                        (not title or self.xdotool("getwindowname", window).strip() == title):
                    return window
            time.sleep(0.2)
        raise SystemExit("no window%s%s appeared" % (" of size %dx%d" % size if size else "",
                                                      " titled %r" % title if title else ""))

    def click(self, window, x, y):
        x, y = on_screen(x, y)
        self.xdotool("mousemove", "--window", window, str(x), str(y), "click", "1")

    def type(self, text):
        self.xdotool("type", "--delay", "40", text)

    def press(self, window, key):
        # Windows that bypass the window manager do not take the focus by themselves.
        self.xdotool("windowfocus", "--sync", window)
        self.xdotool("key", key)

    def picture(self, path):
        subprocess.run(["import", "-window", "root", path], check=True, timeout=30)
        return Image.open(path).convert("RGB")

    def shot(self, name, caption, shows=None, seconds=15):
        """Photographs the screen, again until shows(picture) holds when given."""
        self.count += 1
        file_name = "%02d-%s.png" % (self.count, name)
        path = os.path.join(self.shots, file_name)
        deadline = time.monotonic() + seconds
        picture = self.picture(path)
        while shows and not shows(picture) and time.monotonic() < deadline:
            time.sleep(0.2)
            picture = self.picture(path)
        self.note("%d. %s\n\n   ![%s](%s/%s)\n" % (self.count, caption, name,
                                                 os.path.basename(self.shots), file_name))
        return picture

    def note(self, text):
        with open(self.account, "a", encoding="utf-8") as account:
            account.write(text + "\n")


def count_pixels(picture, box, matches):
    x, y, width, height = box
    region = picture.crop((x, y, x + width, y + height))
    return sum(1 for colour in region.getdata() if matches(colour))


def drawn(geometry):
    """Most of the window's area is no longer the black of the empty screen."""
    return lambda picture: count_pixels(picture, geometry, lambda c: max(c) == 0) \
        < geometry[2] * geometry[3] // 2


def changed(before, geometry):
    """The window's area shows something else than in the earlier picture."""
    x, y, width, height = geometry
    box = (x, y, x + width, y + height)
    earlier = before.crop(box).tobytes()
    return lambda picture: picture.crop(box).tobytes() != earlier


def inside(geometry, x, y, width, height):
    x, y, width, height = on_screen(x, y, width, height)
    return (geometry[0] + x, geometry[1] + y, width, height)


def start(program, *arguments):
    """Starts a program of the installation, under the loader of --run-with when given."""
    if RUN_WITH:
        program = subprocess.run([*RUN_WITH, "winepath", "-w", program], capture_output=True,
                                 text=True, check=True).stdout.strip()
    return subprocess.Popen([*RUN_WITH, program, *arguments])


def wait_exit(process, what):
    try:
        return process.wait(timeout=WAIT_SECONDS)
    except subprocess.TimeoutExpired:
        process.kill()
        raise SystemExit("%s did not end" % what)


def client_starts():
    record = os.environ["TOVA_STANDIN_RECORD"]
    if not os.path.exists(record):
        return []
    with open(record, encoding="utf-8") as lines:
        return [json.loads(line) for line in lines if line.strip()]


def client_version(path):
    with open(path, "rb") as file:
        return versionrecord.version(file.read())


def run_launcher(desktop, install, expect_failure):
    desktop.note("Installed client before: Tova.exe %s\n" % client_version(install + "/Tova.exe"))
    launcher = start(install + "/TovaLogin.exe")
    take_tour_and_sign_in(desktop, launcher)
    accept_upgrade(desktop, launcher)
    if expect_failure:
        give_up_after_failure(desktop, launcher)
    else:
        status = wait_exit(launcher, "the launcher")
        desktop.note("The launcher installed the package, started the client and ended with "
                     "status %d.\n" % status)
        for arguments in client_starts():
            desktop.note("- Tova.exe started with: `%s`" % " ".join(arguments))
    desktop.note("\nInstalled client after: Tova.exe %s\n"
                 % client_version(install + "/Tova.exe"))


def take_tour_and_sign_in(desktop, launcher):
    tour = desktop.wait_window(TOUR, launcher.pid)
    area = desktop.geometry(tour)
    shows = drawn(area)
    for page in (1, 2, 3):
        picture = desktop.shot("tour-page-%d" % page,
                               "First start: the welcome tour, page %d of 3." % page, shows)
        desktop.click(tour, 318, 539)
        shows = changed(picture, area)
    login = desktop.wait_window(LOGIN, launcher.pid)
    area = desktop.geometry(login)
    desktop.shot("login-window", "The last page's button opens the login window.", drawn(area))
    desktop.click(login, 210, 84)
    desktop.type("  Alice@Tova-Mail.Example ")
    desktop.click(login, 210, 120)
    desktop.type("Open-Sesame7")
    desktop.shot("login-typed", "A user name with capitals, blanks and the alias domain, and "
                 "a password, typed. Return signs in.")
    desktop.press(login, "Return")


def accept_upgrade(desktop, launcher):
    prompt = desktop.wait_window(UPDATE, launcher.pid)
    area = desktop.geometry(prompt)
    desktop.shot("upgrade-prompt", "The version service offers 3.2.10 and the installed "
                 "client is below its minimum: the upgrade is mandatory.", drawn(area))
    desktop.click(prompt, 205, 64)
    bar = inside(desktop.geometry(desktop.wait_window(UPDATE, launcher.pid)), 40, 50, 331, 23)
    desktop.shot("download-in-progress", "The package comes from the mail host of the "
                 "account's domain, reached through the proxy setting.",
                 lambda picture: count_pixels(picture, bar, is_highlight) > 200, seconds=30)


# The mandatory upgrade cannot be skipped, so closing the failure dialog asks whether to quit.
def give_up_after_failure(desktop, launcher):
    failed = desktop.wait_window(FAILED, launcher.pid, "Upgrade fails")
    desktop.shot("upgrade-failed", "The installation could not finish and was undone: the "
                 "failure dialog offers the full installer.", drawn(desktop.geometry(failed)))
    desktop.press(failed, "Escape")
    question = desktop.wait_window(pid=launcher.pid, title="Warning")
    desktop.shot("quit-question", "Escape closes it; as the upgrade is mandatory, the launcher "
                 "asks whether to quit. Return says yes.", drawn(desktop.geometry(question)))
    desktop.press(question, "Return")
    status = wait_exit(launcher, "the launcher")
    if status != 0:
        raise SystemExit("the launcher ended with status %d after the user quit" % status)
    if client_starts():
        raise SystemExit("the client was started although the upgrade failed")
    desktop.note("The launcher ended with status 0 and started no client.\n")


def is_highlight(colour):
    red, green, blue = colour
    return blue > red + 60 and blue > 150


def run_crash_reporter(desktop, install, mail_folder):
    if start(install + "/Tova.exe", "--write-crash-files", "200000").wait(WAIT_SECONDS):
        raise SystemExit("the stand-in client did not write the crash files")
    desktop.note("The stand-in client left tovacrash.dmp, .feature and .log in the "
                 "temporary folder.\n")
    before = set(glob.glob(mail_folder + "/*.txt"))
    reporter = start(install + "/TovaCrashR.exe", "alice@tova.example", "7")
    dialog = desktop.wait_window(CRASH, reporter.pid)
    area = desktop.geometry(dialog)
    desktop.shot("crash-dialog", "The client crashed and started the crash reporter.",
                 drawn(area))
    desktop.click(dialog, 220, 240)
    desktop.type("The client closed while I was sending a file.")
    desktop.shot("crash-described", "A description typed; both boxes stay checked. OK sends.")
    desktop.click(dialog, 363, 331)
    status = wait_exit(reporter, "the crash reporter")
    desktop.note("The crash reporter ended with status %d.\n" % status)
    for summary in sorted(set(glob.glob(mail_folder + "/*.txt")) - before):
        with open(summary, encoding="utf-8") as file:
            desktop.note("Mail received by the SMTP catcher:\n\n```\n%s```\n" % file.read())
    login = desktop.wait_window(LOGIN)
    desktop.shot("launcher-restarted", "The crash reporter restarted the launcher.",
                 drawn(desktop.geometry(login)))
    desktop.click(login, 307, 16)  # its close button ends it


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("program", choices=["launcher", "crash"])
    parser.add_argument("--install", required=True)
    parser.add_argument("--shots", required=True)
    parser.add_argument("--account", required=True)
    parser.add_argument("--title", required=True)
    parser.add_argument("--mail-folder", default="")
    parser.add_argument("--run-with", default="", help="a loader such as wine64")
    parser.add_argument("--expect-failure", action="store_true",
                        help="the launcher's upgrade must fail")
    arguments = parser.parse_args()
    if arguments.run_with:
        RUN_WITH.append(arguments.run_with)
    desktop = Desktop(arguments.shots, arguments.account)
    desktop.note("## %s\n" % arguments.title)
    if arguments.program == "launcher":
        run_launcher(desktop, arguments.install, arguments.expect_failure)
    else:
        run_crash_reporter(desktop, arguments.install, arguments.mail_folder)


if __name__ == "__main__":
    main()
