"""Runs each job of the launcher and the crash reporter beside the tool a user would pick
instead, in the same run, alternating the two sides, and prints one table of medians, ratios
and peak resident memory.

The machine is shared, so only ratios taken within one run mean anything. Every run of a side
is checked for its result (file sizes, installed files, accepted mails) outside the timing.

Usage: bench.py --build BUILD_DIR --work WORK_DIR [--runs N] [--only JOB ...]
       bench.py --build BUILD_DIR --work WORK_DIR --smoke [--only JOB ...]

--smoke runs every job but mail1g once per side on small inputs, with the same checks, judges
no ratio and prints one line per job and a closing count; for CI.
"""

import argparse
import os
import platform
import random
import select
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

MIB = 1024 * 1024
HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"
TIME = "/usr/bin/time"
# Servers and displays end by themselves after this, whatever becomes of this script.
SERVICE_LIFETIME = 1800

# The inputs of a measuring run and of a smoke run.
FULL_INPUTS = {"download": 512 * MIB, "files": 2000, "package": 200 * MIB, "dump": 64 * MIB}
SMOKE_INPUTS = {"download": 4 * MIB, "files": 20, "package": 2 * MIB, "dump": 2 * MIB}
LARGE_DUMP_SIZE = 1024 * MIB
# The crash reporter's peak resident memory must not grow with the dump.
MAIL_MEMORY_GOAL_MIB = 64
MAILBOX = "crashreport@tova.example"
PASSWORD = "bench-secret"
ACCOUNT = "bench@tova.example"
DESCRIPTION = b"It crashed while I was typing.\n"
INPUTS_VERSION = "1"


# ---------------------------------------------------------------- measuring


class Failed(Exception):
    pass


def clean_environment(extra=None):
    """The caller's environment without proxies (loopback is reached directly by both sides)."""
    env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
    env.update(extra or {})
    return env


def run_measured(command, env=None):
    """Runs command to its end; returns (wall seconds, peak resident KiB of it and of the
    children it waited for, standard output). The peak comes from GNU time: a child forked from
    this script would count the script's own memory as well."""
    with tempfile.TemporaryFile() as output, tempfile.TemporaryFile() as errors, \
            tempfile.NamedTemporaryFile("r") as usage:
        started = time.perf_counter()
        status = subprocess.call([TIME, "-q", "-f", "%M", "-o", usage.name] + command,
                                 env=env or clean_environment(), stdout=output, stderr=errors)
        elapsed = time.perf_counter() - started
        output.seek(0)
        errors.seek(0)
        if status != 0:
            raise Failed("%s exited with %s: %s" % (
                os.path.basename(command[0]), status,
                errors.read().decode(errors="replace")[-2000:]))
        return elapsed, int(usage.read().split()[-1]), output.read()


# ---------------------------------------------------------------- inputs


def write_random(path, size, rng):
    with open(path, "wb") as file:
        left = size
        while left > 0:
            block = min(left, 4 * MIB)
            file.write(rng.randbytes(block))
            left -= block


def text_bytes(rng, vocabulary, size):
    words = []
    length = 0
    while length < size:
        line = " ".join(rng.choices(vocabulary, k=12)) + "\n"
        words.append(line)
        length += len(line)
    return "".join(words).encode("ascii")[:size]


def file_sizes(rng, count, total):
    """count sizes spread over four orders of magnitude, adding up to total."""
    weights = [10 ** rng.uniform(0, 4) for _ in range(count)]
    scale = total / sum(weights)
    sizes = [max(1, int(w * scale)) for w in weights]
    sizes[-1] += total - sum(sizes)
    return sizes


def make_package_content(folder, rng, count, total):
    """count files in nested folders, total bytes: a third incompressible (like programs and
    images already packed), the rest text-like."""
    vocabulary = ["".join(rng.choices("abcdefghijklmnopqrstuvwxyz", k=rng.randint(2, 10)))
                  for _ in range(4000)]
    folders = [""]
    for index in range(120):
        parent = rng.choice(folders[: 1 + index // 2])
        folders.append(os.path.join(parent, "dir%03d" % index))
    for index, size in enumerate(file_sizes(rng, count, total)):
        relative = os.path.join(rng.choice(folders), "file%04d.%s" % (
            index, "bin" if index % 3 == 0 else "txt"))
        path = os.path.join(folder, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        content = rng.randbytes(size) if index % 3 == 0 else text_bytes(rng, vocabulary, size)
        with open(path, "wb") as file:
            file.write(content)


def prepare_inputs(inputs, sizes):
    """Makes the inputs of the given sizes once; later runs reuse them (they are
    deterministic)."""
    inputs = os.path.abspath(inputs)
    stamp = os.path.join(inputs, "ready")
    if os.path.exists(stamp) and open(stamp).read() == INPUTS_VERSION:
        return
    print("Preparing inputs in %s (once) ..." % inputs, flush=True)
    shutil.rmtree(inputs, ignore_errors=True)
    os.makedirs(inputs)
    rng = random.Random(20240610)
    write_random(os.path.join(inputs, "payload.bin"), sizes["download"], rng)
    content = os.path.join(inputs, "content")
    make_package_content(content, rng, sizes["files"], sizes["package"])
    subprocess.run(["zip", "-q", "-r", os.path.join(inputs, "package.zip"), "."],
                   cwd=content, check=True)
    # Fast compression keeps the preparation short; extraction is what is measured.
    subprocess.run(["7zz", "a", "-mx=1", "-bso0", "-bsp0", os.path.join(inputs, "package.7z"),
                    "."],
                   cwd=content, check=True)
    crash = os.path.join(inputs, "crash")
    os.makedirs(crash)
    write_random(os.path.join(crash, "tovacrash.dmp"), sizes["dump"], rng)
    with open(os.path.join(crash, "tovacrash.feature"), "wb") as file:
        file.write(b"feature=%d\n" % 1 * 400)
    with open(os.path.join(crash, "tovacrash.log"), "wb") as file:
        file.write(b"".join(b"%06d tova: something happened\r\n" % i for i in range(8000)))
    with open(os.path.join(crash, "tovacrash.desc"), "wb") as file:
        file.write(DESCRIPTION)
    with open(stamp, "w") as file:
        file.write(INPUTS_VERSION)


def tree_listing(folder, skip=()):
    """Every folder and file below folder by its relative path, files with their size, leaving
    out the top-level names in skip."""
    listing = set()
    for root, dirs, files in os.walk(folder):
        if root == folder:
            dirs[:] = [d for d in dirs if d not in skip]
            files = [f for f in files if f not in skip]
        relative = "" if root == folder else os.path.relpath(root, folder)
        listing.update((os.path.join(relative, d), None) for d in dirs)
        listing.update((os.path.join(relative, f), os.path.getsize(os.path.join(root, f)))
                       for f in files)
    return listing


def fresh_folder(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


# ---------------------------------------------------------------- services


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for_port(port, process, seconds=10):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise Failed("server ended at start")
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.05)
    raise Failed("server did not listen on port %d" % port)


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


NGINX_CONF = """\
{user}worker_processes 1;
daemon off;
pid {tmp}/nginx.pid;
error_log {tmp}/error.log;
events {{ worker_connections 64; }}
http {{
    access_log off;
    sendfile on;
    default_type application/octet-stream;
    client_body_temp_path {tmp}/body;
    proxy_temp_path {tmp}/proxy;
    fastcgi_temp_path {tmp}/fastcgi;
    uwsgi_temp_path {tmp}/uwsgi;
    scgi_temp_path {tmp}/scgi;
    server {{
        listen 127.0.0.1:{port};
        root {root};
    }}
}}
"""


def start_nginx(tmp, root):
    port = free_port()
    conf = os.path.join(tmp, "nginx.conf")
    with open(conf, "w") as file:
        file.write(NGINX_CONF.format(user="user root;\n" if os.geteuid() == 0 else "",
                                     tmp=tmp, root=root, port=port))
    process = subprocess.Popen(["timeout", str(SERVICE_LIFETIME), "nginx", "-p", tmp, "-c", conf,
                                "-e", os.path.join(tmp, "error.log")],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for_port(port, process)
    return process, port


def start_sink(build):
    process = subprocess.Popen([os.path.join(build, "bench", "bench_smtpsink"),
                                str(SERVICE_LIFETIME)],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
    line = process.stdout.readline().decode().split()
    if len(line) != 2 or line[0] != "PORT":
        raise Failed("SMTP sink did not start")
    return process, int(line[1])


def accepted_sizes(sink, seconds=5):
    """The sizes of the messages the sink accepted since the last call."""
    sizes = []
    while select.select([sink.stdout], [], [], seconds if not sizes else 0.2)[0]:
        line = sink.stdout.readline().decode().split()
        if not line:
            break
        sizes.append(int(line[1]))
    return sizes


def start_session_bus():
    """A desktop has a session bus; without one the toolkit tries to start one at its first
    accessibility query, which costs whichever side asks first."""
    process = subprocess.Popen(["timeout", str(SERVICE_LIFETIME), "dbus-daemon", "--session",
                                "--nofork", "--print-address"], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, bufsize=0)
    if not select.select([process.stdout], [], [], 20)[0]:
        raise Failed("dbus-daemon did not start")
    return process, process.stdout.readline().decode().strip()


def start_xvfb():
    """An X server of its own on a random display number: other people's tests on this
    machine use the low ones."""
    for _ in range(20):
        number = random.randint(200, 5000)
        if os.path.exists("/tmp/.X%d-lock" % number):
            continue
        process = subprocess.Popen(["timeout", str(SERVICE_LIFETIME), "Xvfb", ":%d" % number,
                                    "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while process.poll() is None and time.monotonic() < deadline:
            if os.path.exists("/tmp/.X11-unix/X%d" % number):
                return process, ":%d" % number
            time.sleep(0.05)
        stop(process)
    raise Failed("Xvfb did not start")


# ---------------------------------------------------------------- jobs


class Job:
    """One row: two sides, each prepared before and checked after every run."""

    name = ""
    goal_ratio = None
    memory_goal_mib = None
    memory_goal_text = ""
    measure_memory = True

    def start(self):
        pass

    def finish(self):
        pass

    def prepare(self, side):
        pass

    def command(self, side):
        raise NotImplementedError

    def environment(self):
        return clean_environment()

    def check(self, side, output):
        pass

    def elapsed(self, wall, output):
        return wall

    def notes(self):
        return ""


class DownloadJob(Job):
    name = "package download, 512 MiB over loopback HTTP (nginx)"
    goal_ratio = 1.2
    memory_goal_mib = 64
    memory_goal_text = "< 64 MiB"
    sides = ("DownloadManager", "curl -o")

    def __init__(self, build, inputs, work):
        self.build, self.inputs, self.work = build, inputs, work
        self.temp = os.path.join(work, "download-temp")
        self.target = os.path.join(self.temp, "pkg.bin")
        self.payload = os.path.join(inputs, "payload.bin")

    def start(self):
        self.tmp = fresh_folder(os.path.join(self.work, "nginx"))
        self.nginx, port = start_nginx(self.tmp, self.inputs)
        self.url = "http://127.0.0.1:%d/payload.bin" % port

    def finish(self):
        stop(self.nginx)
        shutil.rmtree(self.temp, ignore_errors=True)

    def prepare(self, side):
        # The launcher saves a package only directly inside the temporary folder: every run gets
        # an empty one of its own, and curl saves to the same path.
        fresh_folder(self.temp)

    def environment(self):
        return clean_environment({"TMPDIR": self.temp})

    def command(self, side):
        if side == 0:
            return [os.path.join(self.build, "bench", "bench_download"), self.url, self.target]
        return ["curl", "-sS", "-o", self.target, self.url]

    def check(self, side, output):
        if not os.path.isfile(self.target) or \
                os.path.getsize(self.target) != os.path.getsize(self.payload):
            raise Failed("%s: download incomplete" % self.sides[side])


class InstallJob(Job):
    """Both sides install into an empty installation folder, from the same package file. Every
    run must leave exactly the package's folders and files, each of its size: nothing of an
    unpack folder, a helper folder or a journal, and an empty "ut" at most."""

    def __init__(self, build, inputs, work):
        self.build, self.inputs, self.work = build, inputs, work
        self.temp = fresh_folder(os.path.join(work, self.key + "-temp"))
        self.install = os.path.join(work, self.key + "-install")
        self.package = os.path.join(self.temp, self.package_name)
        os.link(os.path.join(inputs, self.package_name), self.package)
        self.expected = tree_listing(os.path.join(inputs, "content"))

    def prepare(self, side):
        fresh_folder(self.install)
        shutil.rmtree(os.path.join(self.temp, "package"), ignore_errors=True)

    def finish(self):
        shutil.rmtree(self.install, ignore_errors=True)
        shutil.rmtree(os.path.join(self.temp, "package"), ignore_errors=True)

    def check(self, side, output):
        found = tree_listing(self.install, skip=("7z.exe", "ut"))
        if found != self.expected:
            raise Failed("%s installed %d entries, expected %d; not expected: %s; missing: %s" % (
                self.sides[side], len(found), len(self.expected),
                sorted(found - self.expected, key=str)[:3],
                sorted(self.expected - found, key=str)[:3]))
        unpack = os.path.join(self.install, "ut")
        if os.path.isdir(unpack) and os.listdir(unpack):
            raise Failed("%s left %s in ut" % (self.sides[side], os.listdir(unpack)[:3]))


class ZipJob(InstallJob):
    """Our installation puts every new file on the disk before it deletes an old one: the peer
    that does the same work syncs the installation's file system (sync -f, the syncfs our side
    calls) once its files are in place."""
    name = "ZIP installation, 200 MiB in 2,000 files"
    goal_ratio = 1.1
    memory_goal_mib = 64
    memory_goal_text = "< 64 MiB"
    key = "zip"
    package_name = "package.zip"
    sides = ("installZipPackage", "unzip -o; cp -r; sync -f")
    peer = 'unzip -o "$1" -d "$2" && cp -r "$2"/. "$3" && sync -f "$3"'

    def command(self, side):
        if side == 0:
            return [os.path.join(self.build, "bench", "bench_install"), "zip", self.temp,
                    self.install, self.package_name]
        unpacked = os.path.join(self.temp, "package")
        return ["sh", "-c", self.peer, "sh", self.package, unpacked, self.install]


class UnflushedZipJob(ZipJob):
    """The same peer without its sync, for information: what durability costs against it."""
    name = "ZIP installation against an unflushed peer (for information)"
    goal_ratio = None
    memory_goal_mib = None
    memory_goal_text = "-"
    key = "zip-unflushed"
    sides = ("installZipPackage", "unzip -o; cp -r")
    peer = 'unzip -o "$1" -d "$2" && cp -r "$2"/. "$3"'


class SevenZipJob(InstallJob):
    """As with ZIP, the peer syncs the file system its files went to."""
    name = "7z installation, the same content"
    goal_ratio = 1.1
    memory_goal_text = "-"
    key = "7z"
    package_name = "package.7z"
    sides = ("install7zPackage", "7zz x; mv; sync -f")
    peer = 'cd "$1" && 7zz x "$2" -out && mv ut/* . && sync -f .'

    def prepare(self, side):
        super().prepare(side)
        # The launcher finds 7-Zip in its installation folder.
        os.symlink(shutil.which("7zz"), os.path.join(self.install, "7z.exe"))

    def command(self, side):
        if side == 0:
            return [os.path.join(self.build, "bench", "bench_install"), "7z", self.temp,
                    self.install, self.package_name]
        return ["sh", "-c", self.peer, "sh", self.install, self.package]


class UnflushedSevenZipJob(SevenZipJob):
    """The same peer without its sync, for information."""
    name = "7z installation against an unflushed peer (for information)"
    goal_ratio = None
    key = "7z-unflushed"
    sides = ("install7zPackage", "7zz x; mv")
    peer = 'cd "$1" && 7zz x "$2" -out && mv ut/* .'


class MailJob(Job):
    name = "crash report mail, 64 MiB dump, loopback SMTP sink"
    goal_ratio = 1.2
    sides = ("SendMailThread", "Python smtplib")
    memory_goal_mib = MAIL_MEMORY_GOAL_MIB
    memory_goal_text = "< %d MiB" % MAIL_MEMORY_GOAL_MIB

    def __init__(self, build, inputs, work):
        self.build, self.work = build, work
        self.crash = self.crash_folder(inputs)
        self.attachments = sum(os.path.getsize(os.path.join(self.crash, name))
                               for name in os.listdir(self.crash))
        self.sizes = ([], [])

    def crash_folder(self, inputs):
        return os.path.join(inputs, "crash")

    def start(self):
        self.sink, self.port = start_sink(self.build)

    def finish(self):
        self.sink.stdin.close()
        stop(self.sink)

    def command(self, side):
        if side == 0:
            return [os.path.join(self.build, "bench", "bench_mail"), "127.0.0.1",
                    str(self.port), MAILBOX, PASSWORD]
        return [PYTHON, os.path.join(HERE, "mailbaseline.py"), "127.0.0.1", str(self.port),
                MAILBOX, PASSWORD, ACCOUNT, self.crash]

    def environment(self):
        # The crash reporter reads the crash files from the temporary folder. Each run gets a
        # fresh home: the desk's bound of one report an hour would hold back every run but the
        # first, and the user's own outbox and launcher key stay untouched.
        home = fresh_folder(os.path.join(self.work, "mail-home"))
        return clean_environment({"TMPDIR": self.crash, "HOME": home,
                                  "XDG_CONFIG_HOME": os.path.join(home, ".config")})

    def check(self, side, output):
        sizes = accepted_sizes(self.sink)
        if len(sizes) != 1:
            raise Failed("%s: the sink accepted %d mails" % (self.sides[side], len(sizes)))
        self.sizes[side].append(sizes[0])

    def notes(self):
        return "messages of %d and %d bytes; attachments %d bytes" % (
            statistics.median(self.sizes[0]), statistics.median(self.sizes[1]),
            self.attachments)


class LargeMailJob(MailJob):
    """The same mail with a 1 GiB dump: one pair of runs, since each side takes long and
    smtplib holds several times the dump in memory."""
    name = "crash report mail, 1 GiB dump, loopback SMTP sink"
    max_runs = 1

    def crash_folder(self, inputs):
        folder = os.path.join(inputs, "crash-1g")
        dump = os.path.join(folder, "tovacrash.dmp")
        if not os.path.exists(dump) or os.path.getsize(dump) != LARGE_DUMP_SIZE:
            print("Preparing the 1 GiB dump in %s (once) ..." % folder, flush=True)
            shutil.rmtree(folder, ignore_errors=True)
            shutil.copytree(super().crash_folder(inputs), folder)
            write_random(dump, LARGE_DUMP_SIZE, random.Random(20261215))
        return folder


class StartupJob(Job):
    """The first window is a sign-in form: its floor is the smallest program that shows one."""
    name = "launcher start-up to first window mapped (Xvfb)"
    goal_ratio = 1.1
    memory_goal_text = "-"
    measure_memory = False
    sides = ("TovaLogin.exe", "minimal sign-in form")
    against = "bench_minimalform"

    def __init__(self, build, inputs, work):
        self.build, self.work = build, work
        self.folder = fresh_folder(os.path.join(work, "launcher"))
        for name in ("TovaLogin.exe", "Tova.exe"):
            shutil.copy2(os.path.join(build, "bin", name), self.folder)
        self.home = fresh_folder(os.path.join(work, "launcher-home"))
        # A known client, recorded by an earlier start: the login window comes first.
        os.makedirs(os.path.join(self.home, "tova"))
        with open(os.path.join(self.home, "tova", "OrraTova"), "w") as file:
            file.write("[General]\nlastversion=2.21.038\n")

    def start(self):
        self.xvfb, self.display = start_xvfb()
        self.bus, self.bus_address = start_session_bus()

    def finish(self):
        stop(self.bus)
        stop(self.xvfb)

    def prepare(self, side):
        # The machine is shared: an X server that someone else ended is started again.
        if self.xvfb.poll() is not None:
            print("  (Xvfb had ended; started again)", flush=True)
            self.xvfb, self.display = start_xvfb()

    def environment(self):
        runtime = os.path.join(self.home, "run")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        return clean_environment({
            "DISPLAY": self.display, "DBUS_SESSION_BUS_ADDRESS": self.bus_address,
            "QT_QPA_PLATFORM": "xcb", "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_RUNTIME_DIR": runtime, "TMPDIR": self.home})

    def command(self, side):
        program = (os.path.join(self.folder, "TovaLogin.exe") if side == 0
                   else os.path.join(self.build, "bench", self.against))
        return [os.path.join(self.build, "bench", "bench_firstwindow"), "30", program]

    def elapsed(self, wall, output):
        return float(output.decode().strip()) / 1000.0


class BareWindowStartupJob(StartupJob):
    """The same start against a bare window, for information: it shows what any form costs."""
    name = "launcher start-up against a bare window (for information)"
    goal_ratio = None
    sides = ("TovaLogin.exe", "minimal Qt window")
    against = "bench_minimalwindow"


# The rows of each job.
JOBS = {"download": (DownloadJob,), "zip": (ZipJob, UnflushedZipJob),
        "7z": (SevenZipJob, UnflushedSevenZipJob), "mail": (MailJob,),
        "mail1g": (LargeMailJob,), "startup": (StartupJob, BareWindowStartupJob)}


# ---------------------------------------------------------------- running and reporting


def measure(job, runs, progress=True):
    """Alternates the sides (ours first, then theirs first, ...); returns per-side lists of
    seconds and peak KiB."""
    times, peaks = ([], []), ([], [])
    runs = min(runs, getattr(job, "max_runs", runs))
    job.start()
    try:
        for run in range(runs):
            for side in ((0, 1) if run % 2 == 0 else (1, 0)):
                job.prepare(side)
                wall, peak, output = run_measured(job.command(side), job.environment())
                job.check(side, output)
                times[side].append(job.elapsed(wall, output))
                peaks[side].append(peak)
            if progress:
                print("  run %d: %s %.3f s, %s %.3f s" % (
                    run + 1, job.sides[0], times[0][-1], job.sides[1], times[1][-1]), flush=True)
    finally:
        job.finish()
    return times, peaks


def verdict(value, limit):
    return "met" if value <= limit else "MISSED"


def row(job, times, peaks):
    ratios = [a / b for a, b in zip(*times)]
    ratio = statistics.median(ratios)
    cells = [job.name, "%s / %s" % job.sides,
             "%.3f" % statistics.median(times[0]), "%.3f" % statistics.median(times[1]),
             "%.2f (%.2f-%.2f)" % (ratio, min(ratios), max(ratios)),
             "<= %.1f %s" % (job.goal_ratio, verdict(ratio, job.goal_ratio))
             if job.goal_ratio else "none"]
    if job.measure_memory:
        ours, theirs = max(peaks[0]) / 1024, max(peaks[1]) / 1024
        memory = "%.1f / %.1f" % (ours, theirs)
        goal = job.memory_goal_text
        if job.memory_goal_mib:
            goal += " " + verdict(ours, job.memory_goal_mib)
    else:
        memory, goal = "-", "-"
    return cells + [memory, goal]


def machine():
    model = "unknown"
    with open("/proc/cpuinfo") as cpuinfo:
        for line in cpuinfo:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo") as meminfo:
        total = int(meminfo.readline().split()[1]) / MIB
    return "%d cores (nproc), %.1f GiB memory, CPU %s, %s" % (
        os.cpu_count(), total, model, platform.platform())


def print_table(rows, runs):
    header = ["job", "ours / against", "ours median s", "against median s",
              "ratio, median of pairs (min-max)", "goal", "peak RSS MiB ours / against",
              "memory goal"]
    print()
    print("Machine: %s" % machine())
    print("Runs per side: %d, alternating; ratio = ours / against per pair; peak RSS = the "
          "highest of the runs (process and its children)." % runs)
    print()
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for cells in rows:
        print("| " + " | ".join(cells) + " |")


def one_line(failure):
    """The reason of a failure on one line, so that a table stays a table."""
    return " ".join(str(failure).split())


def run_table(build, work, keys, runs):
    """Measures the jobs and prints the table; returns how many failed."""
    inputs = os.path.join(work, "inputs")
    prepare_inputs(inputs, FULL_INPUTS)
    rows, notes, failures = [], [], 0
    for job_class in (job_class for key in keys for job_class in JOBS[key]):
        job = job_class(build, inputs, work)
        print("%s: %s against %s" % (job.name, *job.sides), flush=True)
        try:
            times, peaks = measure(job, runs)
        except Failed as failure:
            print("  FAILED: %s" % one_line(failure), flush=True)
            rows.append([job.name, "%s / %s" % job.sides, "failed: %s" % one_line(failure),
                         "", "", "", "", ""])
            failures += 1
            continue
        rows.append(row(job, times, peaks))
        if job.notes():
            notes.append("%s: %s" % (job.name, job.notes()))
    print_table(rows, runs)
    for note in notes:
        print("\n" + note)
    return failures


def run_smoke(build, work, keys):
    """Runs each job once per side on small inputs, each run checked as in a measuring run;
    prints one line per job and the count; returns how many failed."""
    inputs = os.path.join(work, "inputs-smoke")
    prepare_inputs(inputs, SMOKE_INPUTS)
    passed = failures = 0
    for key, job_class in ((key, job_class) for key in keys for job_class in JOBS[key]):
        label = "%s, %s against %s" % (key, *job_class.sides)
        try:
            times, _ = measure(job_class(build, inputs, work), 1, progress=False)
        except (Failed, OSError) as failure:
            print("%s: FAILED: %s" % (label, one_line(failure)), flush=True)
            failures += 1
            continue
        passed += 1
        print("%s: passed (%.3f s and %.3f s)" % (label, times[0][0], times[1][0]), flush=True)
    print("smoke: %d passed, %d failed" % (passed, failures))
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--smoke", action="store_true")
    parser.add_argument("--only", nargs="*", choices=list(JOBS))
    arguments = parser.parse_args()
    build, work = os.path.abspath(arguments.build), os.path.abspath(arguments.work)
    if arguments.smoke:
        # The 1 GiB mail is no smoke test: on small inputs it is the mail job again.
        keys = arguments.only or [key for key in JOBS if key != "mail1g"]
        failures = run_smoke(build, work, keys)
    else:
        failures = run_table(build, work, arguments.only or list(JOBS), arguments.runs)
    return 1 if failures else 0


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
