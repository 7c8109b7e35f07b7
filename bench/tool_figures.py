"""The sysop's tool at scale, each figure against its goal: the InterBBS
import and export, and the history and check of a large history log. Part of
bench.py, which gives each section its Bench (for rows, repetitions and the
temporary directory).

The messages for the import are made the real way: lines added on one
system's shared wall (INTERBBS=Y) with `tavi-admin add`, handed to a packet by
`tavi-admin ibol export`, tossed by crashmail into the other system's JAM area
(crashmail's toss timed), and taken in there by `tavi-admin ibol import`
(timed). The lines are added on tmpfs, where the adds go fastest; the export,
the toss and the import run on the disk the sysop uses.
"""

import os
import shutil
import statistics
import subprocess
import tempfile
import time

DEVNULL = subprocess.DEVNULL


def median(values):
    return statistics.median(values) if values else float("nan")


def timed(argv, stdout=DEVNULL):
    """Runs argv to its end; returns (seconds, exit status). What was written
    before goes to the disk first: a program's first flush to the disk would
    otherwise write out the copies and the toss made just before it (ext4
    writes every file's new data with the journal), which are not its own."""
    os.sync()
    began = time.perf_counter()
    status = subprocess.run(argv, stdin=DEVNULL, stdout=stdout, stderr=DEVNULL).returncode
    return time.perf_counter() - began, status


def fresh_copy(source, target):
    shutil.rmtree(target, ignore_errors=True)
    shutil.copytree(source, target, symlinks=True)


def verdict(ok):
    return "ok" if ok else "MISSED"


class ShareSystem:
    """One system that shares its wall: a system directory with a TAVI.INI,
    a data directory, an outbound for packets and a JAM area for crashmail."""

    def __init__(self, root, name, address, admin, link):
        self.root = root
        self.address = address
        self.admin = admin
        self.system = os.path.join(root, "tavi")
        self.data = os.path.join(root, "tavi", "data")
        self.outbound = os.path.join(root, "toss")
        self.base = os.path.join(root, "msg", "fsx_dat")
        for d in (self.data, self.outbound, os.path.join(root, "msg"), os.path.join(root, "tmp"),
                  os.path.join(root, "inbound"), os.path.join(root, "out"), os.path.join(root, "in")):
            os.makedirs(d, exist_ok=True)
        # An empty history log makes the directory a wall for the tool.
        open(os.path.join(self.data, "TAVI_HST.LOG"), "ab").close()
        with open(os.path.join(self.system, "TAVI.INI"), "w") as f:
            f.write("INTERBBS=Y\nIBOL_ADDRESS=%s\nIBOL_SOURCE=System %s\nIBOL_AREA=FSX_DAT\n"
                    "IBOL_BASE=%s\nIBOL_OUTBOUND=%s\n" % (address, name, self.base, self.outbound))
        # As tests/interbbs/ftn-testnet.sh sets a system up: the echo linked
        # to the other system, so that a toss also packs what goes on to it.
        self.prefs = os.path.join(root, "crashmail.prefs")
        with open(self.prefs, "w") as f:
            f.write('SYSOP "Sysop %s"\nLOGFILE "%s/crashmail.log"\nLOGLEVEL 3\n'
                    'DUPEFILE "%s/crashmail.dupes" 200\nDUPEMODE BAD\nDEFAULTZONE 21\n'
                    'INBOUND "%s/inbound"\nOUTBOUND "%s/out"\nTEMPDIR "%s/tmp"\nCREATEPKTDIR "%s/tmp"\n'
                    'PACKETDIR "%s/out"\nSTATSFILE "%s/crashmail.stats"\nCHECKSEENBY\nAKA %s\n'
                    'DOMAIN "fsxnet"\nNODE %s "" ""\nAREA "BAD" %s JAM "%s/msg/bad"\n'
                    'AREA "FSX_DAT" %s JAM "%s"\nEXPORT %s\n'
                    % (name, root, root, root, root, root, root, root, root, address, link, address,
                       root, address, self.base, link))

    def tool(self, *args):
        return [self.admin, "--system-dir", self.system, self.data] + list(args)

    def export(self):
        return timed(self.tool("ibol", "export"))

    def import_(self):
        return timed(self.tool("ibol", "import"))

    def toss(self, packets):
        """Tosses copies of the packets into this system's JAM area with
        crashmail, which deletes what it tossed; returns the seconds."""
        toss_in = os.path.join(self.root, "in")
        shutil.rmtree(toss_in, ignore_errors=True)
        os.makedirs(toss_in)
        for p in packets:
            shutil.copy(p, toss_in)
        seconds, _ = timed(["crashmail", "SETTINGS", self.prefs, "TOSSDIR", toss_in, "NOSECURITY"])
        return seconds

    def clear_base(self):
        """Empties the JAM area, the tosser's memory of what it tossed, and
        what it packed for the link."""
        for d in (os.path.dirname(self.base), os.path.join(self.root, "out")):
            for name in os.listdir(d):
                path = os.path.join(d, name)
                if os.path.isdir(path):
                    shutil.rmtree(path)
                else:
                    os.unlink(path)
        for name in ("crashmail.dupes",):
            path = os.path.join(self.root, name)
            if os.path.exists(path):
                os.unlink(path)


class Filler:
    """Adds lines to a shared wall with `tavi-admin add`, several at once;
    each line is its own, so that every message differs."""

    def __init__(self, system, workers=8):
        self.system = system
        self.workers = workers
        self.added = 0

    def add(self, count):
        running = []
        for _ in range(count):
            self.added += 1
            n = self.added
            # A short wall: each add moves fewer lines, and notes the same.
            argv = self.system.tool("add", "--name", "Writer %d" % n, "Line %d of the bench's echo" % n)
            argv[1:1] = ["--wall-size", "5"]
            running.append(subprocess.Popen(argv, stdin=DEVNULL, stdout=DEVNULL, stderr=DEVNULL))
            if len(running) >= self.workers:
                running.pop(0).wait()
        for p in running:
            p.wait()


def packets_in(directory):
    return sorted(os.path.join(directory, n) for n in os.listdir(directory) if n.lower().endswith(".pkt"))


def ibol(bench):
    """ibol export and ibol import at scale, against their goals."""
    print("ibol export and import at scale", flush=True)
    admin = bench.args.tavi_admin
    if admin is None or shutil.which("crashmail") is None:
        why = "no tavi-admin given" if admin is None else "crashmail not installed"
        for figure in ("ibol export of pending lines", "ibol import against crashmail's toss"):
            bench.row(figure, why, "", "not measured")
        return
    quick = bench.quick
    export_small, export_large = (250, 2500) if quick else (1000, 10000)
    import_large = None if quick else 100000
    memory = "/dev/shm" if os.path.isdir("/dev/shm") else bench.tmp
    fill_root = tempfile.mkdtemp(prefix="tavi-bench-ibol-", dir=memory)
    try:
        run_ibol(bench, fill_root, export_small, export_large, import_large)
    finally:
        shutil.rmtree(fill_root, ignore_errors=True)


def run_ibol(bench, fill_root, export_small, export_large, import_large):
    admin = bench.args.tavi_admin
    source = ShareSystem(os.path.join(fill_root, "a"), "A", "21:1/100", admin, "21:1/101")
    filler = Filler(source)
    disk = os.path.join(bench.tmp, "ibol")
    # The exporting system on the disk: its data directory is a copy of the
    # filled one each time, its outbound its own.
    exporter = ShareSystem(os.path.join(disk, "a"), "A", "21:1/100", admin, "21:1/101")
    receiver = ShareSystem(os.path.join(disk, "b"), "B", "21:1/101", admin, "21:1/100")

    def export_on_disk(reps):
        """Times the export of what the filled wall holds pending, on the
        disk; returns the median seconds and the packets of the last run."""
        seconds = []
        for _ in range(reps):
            fresh_copy(source.data, exporter.data)
            shutil.rmtree(exporter.outbound, ignore_errors=True)
            os.makedirs(exporter.outbound)
            took, status = exporter.export()
            if status != 0:
                raise RuntimeError("ibol export exited with %d" % status)
            seconds.append(took)
        return median(seconds), packets_in(exporter.outbound)

    began = time.monotonic()
    filler.add(export_small)
    small, small_packets = export_on_disk(bench.reps(5, 3))
    kept = os.path.join(fill_root, "packets-small")
    shutil.copytree(exporter.outbound, kept)
    small_packets = packets_in(kept)
    filler.add(export_large - export_small)
    large, packets = export_on_disk(bench.reps(3, 1))
    print("  %d lines added in %.0f s; exports timed" % (filler.added, time.monotonic() - began), flush=True)
    growth = large / small
    size = export_large / export_small
    bench.results.update(ibol_export_small_s=small, ibol_export_large_s=large, ibol_export_growth=growth)
    bench.row("ibol export of %d / %d pending lines" % (export_small, export_large),
              "%.1f / %.1f ms" % (small * 1e3, large * 1e3))
    bench.row("  growth for %g times the lines" % size, "%.1fx" % growth, "<= %gx (linear)" % (size * 1.2),
              verdict(growth <= size * 1.2))

    # The import of export_small and of export_large messages against
    # crashmail tossing them.
    pristine = os.path.join(disk, "b-pristine")
    fresh_copy(receiver.data, pristine)
    toss_and_import(bench, receiver, pristine, small_packets, export_small, 0.5)
    toss, first = toss_and_import(bench, receiver, pristine, packets, export_large)
    bench.results.update(ibol_toss_s=toss, ibol_import_s=first)
    bench.row("crashmail tossing %d one-liners / ibol import of them" % export_large,
              "%.2f / %.2f s" % (toss, first))
    bench.row("  the import against half the toss", "%.2fx" % (first / (toss / 2)), "< 1x",
              verdict(first < toss / 2))

    # At a hundred thousand, and a second import of the base with ten new.
    new_lines = 10
    if import_large is not None:
        # The rest of the large base is exported in parts on the filled system
        # itself (only the exports above are timed): first what it holds
        # pending already, which is in the packets above, then a thousand at
        # a time.
        began = time.monotonic()
        if source.export()[1] != 0:
            raise RuntimeError("ibol export exited with nonzero status")
        parts = []
        while filler.added < import_large:
            shutil.rmtree(source.outbound, ignore_errors=True)
            os.makedirs(source.outbound)
            filler.add(min(1000, import_large - filler.added))
            if source.export()[1] != 0:
                raise RuntimeError("ibol export exited with nonzero status")
            kept = os.path.join(fill_root, "packets-%d" % len(parts))
            shutil.copytree(source.outbound, kept)
            parts += packets_in(kept)
        print("  %d lines added and exported in %.0f s" % (filler.added, time.monotonic() - began), flush=True)
        _, big = toss_and_import(bench, receiver, pristine, packets + parts, filler.added, 0.1)
        bench.results["ibol_import_large_s"] = big
        bench.row("ibol import of %d one-liners" % filler.added, "%.2f s" % big, "< 2 s", verdict(big < 2))
        base_size, first_of_base = filler.added, big
    else:
        bench.row("ibol import of 100000 one-liners", "not measured in --quick")
        receiver.clear_base()
        receiver.toss(packets)
        fresh_copy(pristine, receiver.data)
        first_of_base, status = receiver.import_()
        base_size = export_large
    shutil.rmtree(source.outbound, ignore_errors=True)
    os.makedirs(source.outbound)
    source.export()  # what is pending on the filled system, in the base already
    shutil.rmtree(source.outbound, ignore_errors=True)
    os.makedirs(source.outbound)
    filler.add(new_lines)
    source.export()
    new_packets = packets_in(source.outbound)
    second_import(bench, receiver, new_packets, base_size, first_of_base, new_lines)


def toss_and_import(bench, receiver, pristine, packets, count, goal=None):
    """crashmail tossing count messages from packets into the receiver's
    empty JAM area, and a first import of them onto the pristine wall, each
    timed (the medians of a few runs), and the import's peak memory (the
    largest of its runs under rusage_run); against the goal (the import's
    share of the toss) when one is given. Returns the seconds of both."""
    tosses, imports, peaks = [], [], []
    for _ in range(bench.reps(3, 1)):
        receiver.clear_base()
        tosses.append(receiver.toss(packets))
        fresh_copy(pristine, receiver.data)
        took, status = receiver.import_()
        if status != 0:
            raise RuntimeError("ibol import exited with %d" % status)
        imports.append(took)
    # Once more for the peak memory, through the small program that reports
    # it (its fork would carry the driver's own into the figure).
    fresh_copy(pristine, receiver.data)
    report = os.path.join(bench.tmp, "import.rusage")
    subprocess.run([bench.args.rusage_run, report] + receiver.tool("ibol", "import"), stdin=DEVNULL,
                   stdout=DEVNULL, stderr=DEVNULL)
    with open(report) as f:
        peaks.append(int(f.read().split()[1]))
    toss, first, peak = median(tosses), median(imports), max(peaks)
    share = first / toss
    bench.results.update({"ibol_toss_%d_s" % count: toss, "ibol_import_%d_s" % count: first,
                          "ibol_import_%d_share_of_toss" % count: share,
                          "ibol_import_%d_peak_kb" % count: peak})
    bench.row("first import of %d: crashmail's toss / the import / its peak memory" % count,
              "%.3f / %.3f s / %.2f MB" % (toss, first, peak / 1024))
    # The goals are set at 1,000 and 100,000 messages; --quick's smaller
    # bases are shown beside the toss without them.
    if goal is not None and count in (1000, 100000):
        bench.row("  the import against the toss, %d messages" % count, "%.2fx" % share,
                  "<= %gx" % goal, verdict(share <= goal))
    elif goal is not None:
        bench.row("  the import against the toss, %d messages" % count, "%.2fx" % share)
    if count >= 100000:
        bench.row("  the import's peak memory, %d messages" % count, "%.2f MB" % (peak / 1024), "<= 8 MB",
                  verdict(peak <= 8 * 1024))
    return toss, first


def snapshot(system, into):
    """Copies what an import reads and changes (the data directory and the
    JAM area) into the directory into."""
    fresh_copy(system.data, os.path.join(into, "data"))
    fresh_copy(os.path.dirname(system.base), os.path.join(into, "msg"))


def restore(system, into):
    fresh_copy(os.path.join(into, "data"), system.data)
    fresh_copy(os.path.join(into, "msg"), os.path.dirname(system.base))


def timed_imports(system, reps, before):
    """The median seconds of reps runs of `ibol import` on system, each from
    the state before() puts in place."""
    seconds = []
    for _ in range(reps):
        before()
        took, status = system.import_()
        if status != 0:
            raise RuntimeError("ibol import exited with %d" % status)
        seconds.append(took)
    return median(seconds)


def second_import(bench, receiver, new_packets, base_size, first_of_base, new_lines):
    """A second import of the base the receiver took in, with new_lines new
    messages tossed into it, against a first import of those messages alone:
    a base of just them, onto the same wall and history, with no line
    remembered as taken in. The two do the same work on the wall (the new
    lines, and the lines they push off); what the second does beyond it is
    what grows with the base (finding where it left off, telling the new
    messages from the base_size taken in before), which O(new messages)
    keeps small. (Against the first import of the whole base, the process
    start alone, a few milliseconds, would be most of the second import at a
    small base.)"""
    receiver.toss(new_packets)
    state = tempfile.mkdtemp(prefix="tavi-bench-second-", dir=os.path.dirname(receiver.root))
    try:
        snapshot(receiver, state)
        reps = bench.reps(5, 3)
        second = timed_imports(receiver, reps, lambda: restore(receiver, state))
        restore(receiver, state)
        receiver.clear_base()
        receiver.toss(new_packets)
        snapshot(receiver, state)
        os.remove(os.path.join(state, "data", "TAVI_IBI.DAT"))
        alone = timed_imports(receiver, reps, lambda: restore(receiver, state))
    finally:
        shutil.rmtree(state, ignore_errors=True)
    factor = second / alone
    bench.results.update(ibol_second_import_s=second, ibol_first_import_of_new_s=alone,
                         ibol_second_import_factor=factor, ibol_second_import_fraction=second / first_of_base)
    bench.row("a second import of the %d with %d new / a first of the %d alone, same wall" % (base_size, new_lines, new_lines),
              "%.3f / %.3f s (%.2fx)" % (second, alone, factor), "<= 2x (O(new messages))",
              verdict(factor <= 2))
    bench.row("  the first import of the %d, for comparison" % base_size,
              "%.3f s (the second: %.1f%% of it)" % (first_of_base, second / first_of_base * 100))


def make_history(path, size):
    """A history log of size bytes of real 80-byte entries."""
    entries_per_chunk = 4096
    with open(path, "wb") as f:
        written, i = 0, 0
        while written < size:
            chunk = []
            for _ in range(entries_per_chunk):
                chunk.append(("%-17.17s: %-60.60s\r\n" % ("Writer %d" % i, "History line %d of the bench" % i))
                             .encode()[:80])
                i += 1
            data = b"".join(chunk)[:size - written]
            f.write(data)
            written += len(data)


def history_check(bench, make_wall):
    """tavi-admin check and history of a large log against cat reading it
    (check judged, history shown); make_wall(directory, lines) makes the wall
    beside it."""
    size_mb = 20 if bench.quick else 200
    print("history and check of a %d MB history log" % size_mb, flush=True)
    admin = bench.args.tavi_admin
    if admin is None:
        bench.row("history and check of a %d MB log" % size_mb, "no tavi-admin given", "", "not measured")
        return
    data = os.path.join(bench.tmp, "history%d" % size_mb)
    make_wall(data, 15)
    log = os.path.join(data, "TAVI_HST.LOG")
    make_history(log, size_mb * 1024 * 1024)
    system = os.path.join(bench.tmp, "history-system")
    os.makedirs(system, exist_ok=True)
    timed(["cat", log])  # into the page cache, as a log read every day is
    cats, histories, checks = [], [], []
    for _ in range(bench.reps(3, 2)):
        cats.append(timed(["cat", log])[0])
        histories.append(timed([admin, "--system-dir", system, data, "history"])[0])
        checks.append(timed([admin, "--system-dir", system, data, "check"])[0])
    cat = median(cats)
    h = median([a / b for a, b in zip(histories, cats)])
    c = median([a / b for a, b in zip(checks, cats)])
    bench.results.update(history_log_mb=size_mb, history_cat_s=cat, history_s=median(histories),
                         check_s=median(checks), history_to_cat=h, check_to_cat=c)
    bench.row("%d MB log: cat / tavi-admin history / check" % size_mb,
              "%.3f / %.2f / %.2f s" % (cat, median(histories), median(checks)))
    # The goal of reading the log in large pieces, within 6x what cat takes,
    # is check's; history prints every entry of the log on top of reading
    # it, so its figure is shown against cat without that goal.
    bench.row("  check against cat", "%.1fx" % c, "<= 6x", verdict(c <= 6))
    bench.row("  history against cat (it prints every entry: no goal)", "%.1fx" % h)
