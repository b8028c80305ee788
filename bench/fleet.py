"""A model of a fleet of desks signing in at once, for the loads a release and a crash storm put
on the package hosts and the report relay: today's behaviour and each mechanism that spreads
them (deltas, a site cache, a staged roll-out; a report share, a bound per desk, a back-off).

Every decision a desk takes comes from the product through bench_fleetdecisions (the same
functions the launcher and the crash reporter call), so the model cannot drift from the code.
What the model adds is stated in its parameters: when desks sign in and crash, how fast a desk
downloads, how desks group into sites, what the relay accepts.

Usage: fleet.py --driver BUILD/bench/bench_fleetdecisions [--only packages|mail] [--smoke]
                [--desks N] [--share PERCENT] [--seed S] ... (--help lists the parameters)
--smoke models a small fleet, for CI: it checks that the driver answers and the model runs.
"""

import argparse
import heapq
import math
import random
import subprocess
import sys

MB = 1000 * 1000
MIB = 1024 * 1024
GBIT = 1000 * 1000 * 1000 / 8  # bytes a second
DAY_START = 1_797_400_800  # 2026-12-17 08:00 UTC, seconds since the epoch
MINUTE = 60
HOUR = 3600

NEW = "3.2.10"
# Installed releases and the share of desks on each; the last has no delta.
INSTALLED = [("3.2.9", 0.50), ("3.2.8", 0.20), ("3.2.7", 0.10), ("3.2.6", 0.05),
             ("3.2.5", 0.05), ("3.1.0", 0.10)]


class Driver:
    """bench_fleetdecisions as a co-process: one answer line for each request line."""

    def __init__(self, path):
        self.process = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True, bufsize=1)

    def ask(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline().strip()
        if not answer or answer == "error":
            raise SystemExit("bench_fleetdecisions could not answer: " + line)
        return answer

    def close(self):
        self.process.stdin.close()
        self.process.wait()


def share_text(percent):
    return "-" if percent is None else "%.2f" % percent


# ---------------------------------------------------------------- packages


class Rates:
    """Bytes or requests per one-second bin, for the peak."""

    def __init__(self):
        self.bins = {}

    def add_spread(self, start, amount, duration):
        """amount spread evenly over [start, start + duration)."""
        second = int(start)
        end = start + max(duration, 1e-9)
        per_second = amount / (end - start)
        while second < end:
            overlap = min(end, second + 1) - max(start, second)
            self.bins[second] = self.bins.get(second, 0.0) + per_second * overlap
            second += 1

    def add(self, at, amount=1):
        self.bins[int(at)] = self.bins.get(int(at), 0) + amount

    def peak(self):
        return max(self.bins.values(), default=0)

    def total(self):
        return sum(self.bins.values())


def package_model(args, driver, rng):
    full = args.package_mb * MB
    # Each earlier release's delta, 1 to 30 % of the package, the nearer releases the smaller.
    fractions = sorted(rng.uniform(0.01, 0.30) for _ in INSTALLED[:-1])
    delta_sizes = {version: int(full * fraction)
                   for (version, _), fraction in zip(INSTALLED[:-1], fractions)}
    desks = []
    versions = [version for version, _ in INSTALLED]
    weights = [weight for _, weight in INSTALLED]
    start = DAY_START + 45 * MINUTE
    for number in range(args.desks):
        desks.append({
            "number": rng.getrandbits(32),
            "site": number // args.site_desks,
            "installed": rng.choices(versions, weights)[0],
            "signin": rng.triangular(start, start + 30 * MINUTE, start + 15 * MINUTE),
        })
    offers = ",".join("%s:%d" % (version, size) for version, size in delta_sizes.items())

    def scenario(name, rollout, deltas, cache):
        # A mandatory release names it as the lowest version that may sign in; a recommended one
        # lets the oldest release with a delta sign in and offers the package lying ready.
        minimum = INSTALLED[-2][0] if rollout is not None else NEW
        origin, origin_requests = Rates(), Rates()
        site_rates = {}
        fetched = {}  # (site, file) -> when the cache has it whole
        upgraded = 0
        choice_cache = {}
        decisions = {}
        for desk in desks:
            # Without a share the desk's number plays no part: ask once per release.
            key = desk["number"] if rollout is not None else desk["installed"]
            if key not in decisions:
                decisions[key] = driver.ask("update %d %s %s %s %s %s %d" % (
                    desk["number"], share_text(rollout), desk["installed"], minimum, NEW, NEW,
                    1 if rollout is not None else 0))
            decision = decisions[key]
            if decision not in ("install", "mandatory"):
                continue
            upgraded += 1
            if deltas:
                key = desk["installed"]
                if key not in choice_cache:
                    choice_cache[key] = driver.ask("delta %s %d %s" % (key, full, offers))
                chosen = choice_cache[key]
            else:
                chosen = "full"
            size = full if chosen == "full" else delta_sizes[chosen]
            at = desk["signin"]
            duration = size / (args.desk_mbit * MB / 8)
            if not cache:
                origin.add_spread(at, size, duration)
                origin_requests.add(at)
                continue
            site = site_rates.setdefault(desk["site"], Rates())
            whole = fetched.get((desk["site"], chosen))
            if whole is None:
                # The first desk's request makes the cache fetch the file in 1 MiB slices; the
                # others wait for it (the cache lock) and are served as it comes.
                fill = size / (args.cache_fill_gbit * GBIT)
                origin.add_spread(at, size, fill)
                slices = math.ceil(size / MIB)
                for index in range(slices):
                    origin_requests.add(at + fill * index / slices)
                whole = at + fill
                fetched[(desk["site"], chosen)] = whole
            site.add_spread(at, size, max(duration, whole - at))
        busiest = max(site_rates.values(), key=Rates.peak, default=Rates())
        return {"name": name, "upgraded": upgraded, "origin_peak": origin.peak(),
                "origin_total": origin.total(), "origin_requests": origin_requests.peak(),
                "site_peak": busiest.peak()}

    signins = Rates()
    for desk in desks:
        signins.add(desk["signin"])
    rows = [
        scenario("today: mandatory, full package, no cache", None, False, False),
        scenario("deltas", None, True, False),
        scenario("site cache", None, False, True),
        scenario("deltas + site cache", None, True, True),
        scenario("roll-out %g %% (recommended)" % args.rollout, args.rollout, False, False),
        scenario("roll-out %g %% + deltas + site cache" % args.rollout, args.rollout, True, True),
    ]
    return rows, delta_sizes, signins.peak()


def print_packages(args, rows, delta_sizes, version_peak):
    print("Package hosts: %d desks sign in between 8:45 and 9:15 (triangular, most at 9:00); "
          "package %d MB; deltas from %s MB; %d desks a site; %g Mbit/s a desk, the cache "
          "fills at %g Gbit/s; version requests peak at %d a second"
          % (args.desks, args.package_mb,
             ", ".join("%s %.1f" % (v, s / MB) for v, s in delta_sizes.items()),
             args.site_desks, args.desk_mbit, args.cache_fill_gbit, version_peak))
    print()
    print("| scenario | desks upgrading | origin peak Gbit/s | origin total GB "
          "| origin peak requests/s | busiest site cache peak Gbit/s |")
    print("|---|---|---|---|---|---|")
    for row in rows:
        site = "%.2f" % (row["site_peak"] / GBIT) if row["site_peak"] else "-"
        print("| %s | %d | %.2f | %.0f | %d | %s |" % (
            row["name"], row["upgraded"], row["origin_peak"] / GBIT,
            row["origin_total"] / 1e9, row["origin_requests"], site))
    print()


# ---------------------------------------------------------------- crash reports


class Relay:
    """The report mailbox's relay: takes `capacity` messages a minute and answers 421 to the
    rest, and to everything while it is out."""

    def __init__(self, capacity, outage):
        self.capacity = capacity
        self.outage = outage
        self.taken = {}
        self.sessions = Rates()
        self.accepted = Rates()

    def offer(self, at):
        minute = int(at // MINUTE)
        self.sessions.add(minute)
        if self.outage[0] <= at < self.outage[1] or self.taken.get(minute, 0) >= self.capacity:
            return False
        self.taken[minute] = self.taken.get(minute, 0) + 1
        self.accepted.add(minute)
        return True


def mail_model(args, driver, rng, share, bound, backoff, outage, brake=None):
    """One crash storm. Without the back-off the reporter behaves as before it: five attempts
    a second apart at a 421 (a run then ends, as after a 421 greeting); with it, one attempt, and
    a run that stops and waits. With a brake (lowered at, share the next morning, whether a run
    outside the share removes the outbox) the share drops to 0 during the storm and is raised
    the next morning, when every desk that still keeps reports signs in again."""
    storm = DAY_START + HOUR
    next_morning = DAY_START + 24 * HOUR

    def share_at(at):
        if brake is None or at < brake[0]:
            return share
        return 0 if at < next_morning else brake[1]

    def inside(desk, at):
        current = share_at(at)
        return current is None or driver.ask(
            "report %d %s" % (desk["number"], share_text(current))) == "1"

    relay = Relay(args.relay_per_minute, outage)
    events = []
    desks = []
    for index in range(args.crash_desks):
        desk = {"number": rng.getrandbits(32), "outbox": [], "reports": [], "unreported": 0,
                "pushbacks": 0, "until": None}
        desks.append(desk)
        at = storm + rng.uniform(0, HOUR)
        while at < storm + HOUR:
            heapq.heappush(events, (at, index, "crash"))
            at += rng.expovariate(1 / (args.crash_minutes * MINUTE))
    counts = {"crashes": 0, "outside": 0, "counted": 0, "delivered": 0, "removed": 0,
              "next morning": 0}

    def send(at):
        for attempt in range(1 if backoff else 5):
            if relay.offer(at + attempt):
                return True
        return False

    def pending_run(desk, at):
        if backoff and desk["until"] is not None and driver.ask(
                "holds %d %d" % (desk["until"], at)) == "1":
            return
        if brake is not None and not inside(desk, at):
            if brake[2]:
                counts["removed"] += len(desk["outbox"])
                desk["outbox"] = []
            return
        for report in list(desk["outbox"]):
            if send(at):
                desk["outbox"].remove(report)
                counts["next morning" if at >= next_morning else "delivered"] += 1
                desk["pushbacks"] = 0
                desk["until"] = None
            else:
                if backoff:
                    desk["pushbacks"] += 1
                    wait = int(driver.ask("backoff %d %d" % (desk["pushbacks"],
                                                             rng.getrandbits(32))))
                    desk["until"] = int(at) + wait
                return

    while events:
        at, index, kind = heapq.heappop(events)
        desk = desks[index]
        if not events and brake is not None and at < next_morning:
            for other, kept in enumerate(desks):
                if kept["outbox"]:
                    sign_in = next_morning + rng.triangular(45 * MINUTE, 75 * MINUTE)
                    heapq.heappush(events, (sign_in, other, "start"))
        if kind == "crash":
            counts["crashes"] += 1
            # The user answers the dialog 20 seconds later; the launcher is back 10 after.
            heapq.heappush(events, (at + 20, index, "dialog"))
            heapq.heappush(events, (at + 30, index, "start"))
        elif kind == "dialog":
            if not inside(desk, at):
                counts["outside"] += 1
                continue
            if bound:
                earlier = ",".join(str(int(t)) for t in desk["reports"]
                                   if t > at - 24 * HOUR)
                if driver.ask("bound %d %s" % (at, earlier)) != "1":
                    counts["counted"] += 1
                    continue
                desk["reports"].append(at)
            if send(at):
                counts["delivered"] += 1
            else:
                desk["outbox"] = (desk["outbox"] + [at])[-10:]
        elif kind == "start" and desk["outbox"]:
            pending_run(desk, at)
    after = Rates()
    for minute, sessions in relay.sessions.bins.items():
        if minute * MINUTE >= outage[1]:
            after.add(minute, sessions)
    morning = Rates()
    for minute, sessions in relay.sessions.bins.items():
        if minute * MINUTE >= next_morning:
            morning.add(minute, sessions)
    kept = sum(len(desk["outbox"]) for desk in desks)
    return {"sessions": relay.sessions.peak(), "accepted": relay.accepted.peak(),
            "after": after.peak() if outage[1] > outage[0] else None, "kept": kept,
            "morning sessions": morning.peak(), **counts}


def print_mail(args, driver, rng_seed):
    print("Report relay: %d desks of a bad release crash from 9:00 to 10:00, each first at an "
          "even time within the hour and then every %g minutes on average (exponential); the "
          "user answers the dialog after 20 s and the launcher restarts 10 s later, running the "
          "pending reports; the relay takes %d messages a minute and answers 421 beyond. "
          "Report share %g %%, bound 1 an hour and 20 a day."
          % (args.crash_desks, args.crash_minutes, args.relay_per_minute, args.share))
    print()
    print("| relay | scenario | crashes | peak sessions/min | peak accepted/min "
          "| peak sessions/min after the outage | delivered | counted, not reported "
          "| outside the share | kept at the end |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    storm = DAY_START + HOUR
    for relay_name, outage in (("up", (0, 0)), ("out 9:00-9:20", (storm, storm + 20 * MINUTE))):
        for name, share, bound, backoff in (
                ("today", None, False, False),
                ("bound", None, True, False),
                ("share", args.share, False, False),
                ("back-off", None, False, True),
                ("share + bound", args.share, True, False),
                ("share + bound + back-off", args.share, True, True)):
            row = mail_model(args, driver, random.Random(rng_seed), share, bound, backoff, outage)
            after = "-" if row["after"] is None else "%d" % row["after"]
            print("| %s | %s | %d | %d | %d | %s | %d | %d | %d | %d |" % (
                relay_name, name, row["crashes"], row["sessions"], row["accepted"], after,
                row["delivered"], row["counted"], row["outside"], row["kept"]))
    print()
    print_brake(args, driver, rng_seed)


def print_brake(args, driver, rng_seed):
    lowered = DAY_START + HOUR + 20 * MINUTE
    print("The share as a brake, same storm with bound and back-off and the relay up: every desk "
          "mails reports until 9:20, when the share is lowered to 0; it is raised to %g %% the "
          "next morning, when each desk that keeps reports signs in again between 8:45 and "
          "9:15 (most at 9:00)." % args.share)
    print()
    print("| a run outside the share | delivered during the storm | outside the share "
          "| removed unsent | delivered the next morning | peak sessions/min the next morning "
          "| kept at the end |")
    print("|---|---|---|---|---|---|---|")
    for name, shredder in (("removes the kept reports (before)", True),
                           ("keeps them (now)", False)):
        row = mail_model(args, driver, random.Random(rng_seed), None, True, True, (0, 0),
                         (lowered, args.share, shredder))
        print("| %s | %d | %d | %d | %d | %d | %d |" % (
            name, row["delivered"], row["outside"], row["removed"], row["next morning"],
            row["morning sessions"], row["kept"]))
    print()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--driver", required=True)
    parser.add_argument("--desks", type=int, default=100_000)
    parser.add_argument("--site-desks", type=int, default=500)
    parser.add_argument("--package-mb", type=int, default=150)
    parser.add_argument("--desk-mbit", type=float, default=100)
    parser.add_argument("--cache-fill-gbit", type=float, default=1)
    parser.add_argument("--rollout", type=float, default=10)
    parser.add_argument("--crash-desks", type=int, default=5000)
    parser.add_argument("--crash-minutes", type=float, default=10)
    parser.add_argument("--relay-per-minute", type=int, default=30)
    parser.add_argument("--share", type=float, default=20)
    parser.add_argument("--seed", type=int, default=26)
    parser.add_argument("--only", choices=["packages", "mail"])
    parser.add_argument("--smoke", action="store_true")
    args = parser.parse_args()
    if args.smoke:
        args.desks, args.site_desks, args.crash_desks = 2000, 100, 200
    driver = Driver(args.driver)
    try:
        if args.only != "mail":
            rows, delta_sizes, version_peak = package_model(args, driver,
                                                            random.Random(args.seed))
            print_packages(args, rows, delta_sizes, version_peak)
        if args.only != "packages":
            print_mail(args, driver, args.seed)
    finally:
        driver.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
