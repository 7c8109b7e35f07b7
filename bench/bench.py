#!/usr/bin/env python3
"""Benchmarks of the tavi binary: start-up, output, idle cost, key latency,
memory, scale and several nodes at once, and the sysop tool at scale
(bench/tool_figures.py). Run through bench/run.sh, which builds the release
binaries and the C programs the door is measured against first.

    bench.py --tavi BIN --floor BIN --floor-fixed BIN --whole-job BIN --rusage-run BIN
             [--tavi-admin BIN] [--quick] [--json FILE] [--only SECTION,...]

Every caller is scripted on pipes or in a pseudo-terminal: the door's
standard input and output are ours, so each figure is taken where a BBS
would see it.
"""

import argparse
import collections
import fcntl
import json
import os
import platform
import re
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

import tool_figures

TICK_NS = 54_925_494    # one tick of the PC timer
F_SETPIPE_SZ = 1031     # fcntl: set a pipe's capacity (Linux)
RIGHT = b"\x1b[C"
LEFT = b"\x1b[D"
MENU_AT = b"\x1b[24;1H"
MENU_END = b"View History"
PAGE_PROMPT = b"to return to Main"
RULER_END = re.compile(rb"60(?:\x1b\[[0-9;]*m)?\r\n\r ")
RECORD_SIZE = 102
ENTRY_SIZE = 80


def now():
    return time.perf_counter_ns()


def median(values):
    return statistics.median(values) if values else float("nan")


def ms(ns):
    return ns / 1e6


# ---- data directories ----------------------------------------------------

def wall_record(name, text):
    record = ("%-36.36s   %-60.60s" % (name, text)).encode("cp437") + b"\0\0\0"
    assert len(record) == RECORD_SIZE
    return record


def make_wall(directory, lines, history_bytes=0, sparse_after=None):
    """A data directory whose wall holds `lines` full lines, and a history
    log of history_bytes bytes of 80-byte entries (real entries up to
    sparse_after bytes, a hole after that)."""
    os.makedirs(directory, exist_ok=True)
    for n in range(1, lines + 1):
        with open(os.path.join(directory, "TAVI_1LN.%d" % n), "wb") as f:
            f.write(wall_record("Writer %d" % n, "Wall line %d, as a caller left it on the wall" % n))
    if history_bytes:
        real = history_bytes if sparse_after is None else min(sparse_after, history_bytes)
        entries = real // ENTRY_SIZE
        with open(os.path.join(directory, "TAVI_HST.LOG"), "wb") as f:
            chunk = []
            for i in range(entries):
                entry = ("%-17.17s: %-60.60s" % ("Old %d" % i, "History entry %d of the log" % i))
                chunk.append(entry.encode() + b"\r")
                if len(chunk) == 4096:
                    f.write(b"".join(chunk))
                    chunk = []
            f.write(b"".join(chunk))
            f.truncate(history_bytes)


def file_system(path):
    """The type of the file system path is on, as /proc/mounts names it."""
    path = os.path.realpath(path)
    best, kind = "", "unknown"
    with open("/proc/mounts") as f:
        for line in f:
            fields = line.split()
            mount = fields[1].replace("\\040", " ")
            inside = path == mount or path.startswith(mount.rstrip("/") + "/")
            if inside and len(mount) > len(best):
                best, kind = mount, fields[2]
    return kind


def write_ini(system):
    """A TAVI.INI as a sysop keeps one: the board's names and the switches."""
    with open(os.path.join(system, "TAVI.INI"), "wb") as f:
        f.write(b"; TAVI.INI of the bench's board\r\nBBS_NAME=Bench BBS\r\nSYSOP=Bench Sysop\r\n"
                b"LOCATION=Loopback\r\nFREE_ALIAS=N\r\nUSE_CURSKEYS=Y\r\n")


def traced_calls(trace):
    """The system calls of an strace -f log, counted by name."""
    calls = collections.Counter()
    with open(trace) as f:
        for line in f:
            m = re.match(r"\d+\s+([a-z0-9_]+)\(", line)
            if m:
                calls[m.group(1)] += 1
    return calls


def write_dropfile(path, name, node):
    # DOOR32.SYS: comm type 0 (standard input and output), an ANSI caller.
    with open(path, "wb") as f:
        f.write(("0\r\n0\r\n38400\r\nBench BBS\r\n7\r\n%s\r\n%s\r\n20\r\n60\r\n1\r\n%d\r\n"
                 % (name, name.split()[0], node)).encode())


# ---- a scripted caller ---------------------------------------------------

class Door:
    """A program on a pair of pipes, started with posix_spawn."""

    def __init__(self, argv, stderr_path=os.devnull, pipe_size=None):
        in_r, in_w = os.pipe()
        out_r, out_w = os.pipe()
        if pipe_size is not None:
            fcntl.fcntl(out_w, F_SETPIPE_SZ, pipe_size)
        err = os.open(stderr_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        actions = [(os.POSIX_SPAWN_DUP2, in_r, 0), (os.POSIX_SPAWN_DUP2, out_w, 1),
                   (os.POSIX_SPAWN_DUP2, err, 2)]
        self.started = now()
        self.pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
        for fd in (in_r, out_w, err):
            os.close(fd)
        self.inp = in_w
        self.out = out_r
        self.buf = bytearray()
        self.eof = False
        self.status = None

    def _read(self, deadline):
        left = (deadline - now()) / 1e9
        if left <= 0:
            return False
        ready, _, _ = select.select([self.out], [], [], left)
        if not ready:
            return False
        data = os.read(self.out, 1 << 20)
        if not data:
            self.eof = True
        self.buf += data
        return True

    def until(self, find, timeout=20.0):
        """Reads until find(buffer) gives a position; returns (when, position)."""
        deadline = now() + int(timeout * 1e9)
        while True:
            at = find(self.buf)
            if at is not None and at >= 0:
                return now(), at
            if self.eof or not self._read(deadline):
                raise RuntimeError("no expected output (eof=%s) after %d bytes: %r"
                                   % (self.eof, len(self.buf), bytes(self.buf[-200:])))

    def until_bytes(self, marker, start=0, timeout=20.0):
        def find(b):
            i = b.find(marker, start)
            return i + len(marker) if i >= 0 else None
        return self.until(find, timeout)

    def until_menu(self, start=0, timeout=20.0):
        def find(b):
            i = b.find(MENU_AT, start)
            if i < 0:
                return None
            j = b.find(MENU_END, i)
            return j + len(MENU_END) if j >= 0 else None
        return self.until(find, timeout)

    def until_ruler(self, start=0, timeout=20.0):
        def find(b):
            m = RULER_END.search(b, start)
            return m.end() if m else None
        return self.until(find, timeout)

    def until_eof(self, timeout=20.0):
        deadline = now() + int(timeout * 1e9)
        while not self.eof:
            if not self._read(deadline):
                raise RuntimeError("the program did not end")
        return now()

    def send(self, data):
        os.write(self.inp, data)

    def hang_up(self):
        if self.inp is not None:
            os.close(self.inp)
            self.inp = None

    def finish(self, timeout=20.0):
        self.hang_up()
        try:
            self.until_eof(timeout)
        except RuntimeError:
            os.kill(self.pid, signal.SIGKILL)
        _, self.status, usage = os.wait4(self.pid, 0)
        os.close(self.out)
        return usage


class PtyDoor(Door):
    """A program in a new pseudo-terminal, as a BBS that runs its doors on
    one starts it: the terminal is its standard input, output and error."""

    def __init__(self, argv):
        master, slave = os.openpty()
        actions = [(os.POSIX_SPAWN_DUP2, slave, 0), (os.POSIX_SPAWN_DUP2, slave, 1),
                   (os.POSIX_SPAWN_DUP2, slave, 2), (os.POSIX_SPAWN_CLOSE, master)]
        self.started = now()
        self.pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions, setsid=True)
        os.close(slave)
        self.inp = master
        self.out = master
        self.buf = bytearray()
        self.eof = False
        self.status = None

    def _read(self, deadline):
        try:
            return super()._read(deadline)
        except OSError:  # EIO: the program has closed the terminal
            self.eof = True
            return True

    def hang_up(self):
        pass  # the master is closed once, by finish

    def finish(self, timeout=20.0):
        try:
            self.until_eof(timeout)
        except RuntimeError:
            os.kill(self.pid, signal.SIGKILL)
        _, self.status, usage = os.wait4(self.pid, 0)
        os.close(self.out)
        return usage


def child_of(pid):
    """The process that pid started (rusage_run's command)."""
    for _ in range(2000):
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/stat" % entry) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == pid:
                return int(entry)
        time.sleep(0.001)
    raise RuntimeError("no child of %d" % pid)


def proc_cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


def proc_status(pid, key):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def read_report(path):
    with open(path) as f:
        status, maxrss, user, system = (int(x) for x in f.read().split())
    return {"status": status, "maxrss_kb": maxrss, "cpu_us": user + system}


# ---- the benchmark -------------------------------------------------------

class Bench:
    def __init__(self, args):
        self.args = args
        self.quick = args.quick
        self.tmp = tempfile.mkdtemp(prefix="tavi-bench-")
        self.system = os.path.join(self.tmp, "system")
        os.makedirs(self.system)
        write_ini(self.system)
        # tavi keeps TAVI.INI between reads once it has been unchanged for a
        # few seconds, as a sysop's file is; the start-up waits for that.
        self.ini_written = time.monotonic()
        self.dropfile = os.path.join(self.tmp, "DOOR32.SYS")
        write_dropfile(self.dropfile, "Bench Caller", 1)
        self.rows = []     # (figure, value, target, verdict)
        self.results = {}

    def reps(self, normal, quick):
        return quick if self.quick else normal

    def tavi_argv(self, data, node=1, dropfile=None, wall_size=None, system=None):
        argv = [self.args.tavi, "-D", dropfile or self.dropfile, "-N", str(node),
                "--system-dir", system or self.system, "--", data]
        if wall_size is not None:
            argv.append(str(wall_size))
        return argv

    def row(self, figure, value, target="", verdict=""):
        self.rows.append((figure, value, target, verdict))
        print("  %-44s %s" % (figure, value), flush=True)

    # 1, 2, 3: the first screen
    def first_screen(self):
        data = os.path.join(self.tmp, "wall15")
        make_wall(data, 15)
        door = Door(self.tavi_argv(data))
        _, end = door.until_menu()
        self.screen = bytes(door.buf[:end])
        door.send(b"\r")
        door.finish()

    def start_up(self):
        print("time to the menu, 15-line wall, against C programs, side by side", flush=True)
        data = os.path.join(self.tmp, "wall15")
        settle = 3.5 - (time.monotonic() - self.ini_written)
        if settle > 0:
            time.sleep(settle)
        # A remote caller as most BBSes run a door: in a pseudo-terminal, on
        # the disk the sysop uses (the temporary directory's), and in memory.
        self.side_by_side(data, self.system, PtyDoor, "pseudo-terminal")
        if os.path.isdir("/dev/shm") and file_system(self.tmp) != "tmpfs":
            shm = tempfile.mkdtemp(prefix="tavi-bench-", dir="/dev/shm")
            try:
                system = os.path.join(shm, "system")
                os.makedirs(system)
                write_ini(system)
                written = time.monotonic()
                make_wall(os.path.join(shm, "wall15"), 15)
                settle = 3.5 - (time.monotonic() - written)
                if settle > 0:
                    time.sleep(settle)
                self.side_by_side(os.path.join(shm, "wall15"), system, PtyDoor, "pseudo-terminal")
            finally:
                shutil.rmtree(shm, ignore_errors=True)
        self.side_by_side(data, self.system, Door, "pipes", judged=False)

    def side_by_side(self, data, system, kind, connection, judged=True):
        """The door and the C programs in turn, round after round, on one
        wall; each ratio is the median of the rounds' own ratios, so that the
        machine's drift and its neighbours' load fall on both alike."""
        screen = self.screen
        bytes_ = str(len(screen))
        where = "%s, %s" % (file_system(data), connection)
        programs = [
            ("door", self.tavi_argv(data, system=system), True),
            ("floor", [self.args.floor, data, "15", bytes_], False),
            ("whole", [self.args.whole_job, self.dropfile, system, data, "15", bytes_], False),
            ("fixed", [self.args.floor_fixed, data, "15", bytes_], False),
        ]
        rounds = self.reps(500, 100)
        print("  %s: %d rounds" % (where, rounds), flush=True)
        times = {name: [] for name, _, _ in programs}
        for r in range(rounds + 1):
            for name, argv, is_door in programs:
                p = kind(argv)
                if is_door:
                    when, _ = p.until_menu()
                    p.send(b"\r")
                else:
                    when, _ = p.until(lambda buf: len(buf) if len(buf) >= len(screen) else None)
                p.finish()
                if r > 0:  # the first round only warms the files up
                    times[name].append(when - p.started)

        def ratio(a, b):
            return median([x / y for x, y in zip(times[a], times[b])])

        key = "%s_%s_" % (file_system(data), "pty" if kind is PtyDoor else "pipes")
        to_floor, to_whole, to_fixed = ratio("door", "floor"), ratio("door", "whole"), ratio("door", "fixed")
        for name in times:
            self.results[key + name + "_ms"] = ms(median(times[name]))
        self.results.update({key + "ratio_floor": to_floor, key + "ratio_whole_job": to_whole,
                             key + "ratio_fixed_floor": to_fixed})
        self.row("time to the menu, %s: door / C floor / C whole job" % where, "%.3f / %.3f / %.3f ms"
                 % tuple(ms(median(times[n])) for n in ("door", "floor", "whole")))
        judge = (lambda ok: "ok" if ok else "MISSED") if judged else (lambda ok: "")
        self.row("  ratio to the C floor (15 files read, one write)", "%.3fx" % to_floor,
                 "<= 1.13x" if judged else "", judge(to_floor <= 1.13))
        self.row("  ratio to the door's whole job in C", "%.3fx" % to_whole)
        self.row("  ratio to the C floor linked at a fixed address", "%.3fx" % to_fixed)

    def wall_lines(self):
        """What each wall line adds to the time to the menu: a 999-line wall
        against the 15-line one, round after round, on the disk, on pipes
        that hold a whole screen (so that the screen's bytes cost the caller's
        side alike for the door and the floor)."""
        print("cost per wall line, 999 lines against 15", flush=True)
        small = os.path.join(self.tmp, "wall15")
        large = os.path.join(self.tmp, "lines999")
        make_wall(large, 999)
        room = 1 << 20
        door = Door(self.tavi_argv(large, wall_size=999), pipe_size=room)
        _, end = door.until_menu(timeout=60)
        door.send(b"\r")
        door.finish()
        sizes = {15: len(self.screen), 999: end}

        def run_door(data, size):
            d = Door(self.tavi_argv(data, wall_size=size), pipe_size=room)
            when, _ = d.until_menu(timeout=60)
            d.send(b"\r")
            d.finish()
            return when - d.started

        def run_floor(data, size):
            f = Door([self.args.floor, data, str(size), str(sizes[size])], pipe_size=room)
            when, _ = f.until(lambda buf: len(buf) if len(buf) >= sizes[size] else None, timeout=60)
            f.finish()
            return when - f.started

        door_line, floor_line = [], []
        for r in range(self.reps(60, 15) + 1):
            d15, d999 = run_door(small, 15), run_door(large, 999)
            f15, f999 = run_floor(small, 15), run_floor(large, 999)
            if r > 0:
                door_line.append((d999 - d15) / 984)
                floor_line.append((f999 - f15) / 984)
        d, f = median(door_line), median(floor_line)
        self.results.update(wall_line_us=d / 1e3, floor_wall_line_us=f / 1e3)
        where = file_system(large)
        self.row("cost per wall line, %s (999 lines against 15): door / C floor" % where,
                 "%.2f / %.2f us" % (d / 1e3, f / 1e3), "door <= 4 us", "ok" if d <= 4000 else "MISSED")

    def add(self):
        """An add of a line, from the caller's Enter to the door's end, on the
        disk and in memory (where a flush to the disk costs nothing), and the
        renames and flushes it makes."""
        print("an add of a line, on the disk and in memory", flush=True)
        places = [self.tmp]
        if os.path.isdir("/dev/shm") and file_system(self.tmp) != "tmpfs":
            places.append(tempfile.mkdtemp(prefix="tavi-bench-", dir="/dev/shm"))
        try:
            for place in places:
                data = os.path.join(place, "add15")
                make_wall(data, 15)
                took = []
                for i in range(self.reps(15, 5)):
                    took.append(self.add_line(data, b"An add of the bench, number %d" % i))
                t = median(took)
                where = file_system(place)
                self.results["add_ms_" + where] = ms(t)
                judged = place == self.tmp
                self.row("an add on %s, 15-line wall (Enter to the door's end)" % where, "%.2f ms" % ms(t),
                         "< 100 ms (no wait a caller sees)" if judged else "",
                         ("ok" if t < 100e6 else "MISSED") if judged else "")
        finally:
            for place in places[1:]:
                shutil.rmtree(place, ignore_errors=True)
        strace = shutil.which("strace")
        if strace is None:
            self.row("renames and flushes of an add", "strace not installed", "", "not measured")
            return
        data = os.path.join(self.tmp, "add15")
        trace = os.path.join(self.tmp, "add.strace")
        self.add_line(data, b"An add under strace", [strace, "-f", "-qq", "-e", "signal=none", "-o", trace])
        calls = traced_calls(trace)
        renames = sum(calls[c] for c in ("rename", "renameat", "renameat2"))
        flushes = sum(calls[c] for c in ("fsync", "fdatasync", "sync_file_range", "syncfs"))
        self.results.update(add_renames=renames, add_flushes=flushes)
        self.row("renames / flushes (fsync) of an add, 15-line wall", "%d / %d" % (renames, flushes),
                 "renames <= 15 (one a line)", "ok" if renames <= 15 else "MISSED")

    def add_line(self, data, text, prefix=()):
        """A caller who adds text as line 1 of the wall in data; returns the
        time from the Enter that ends the line to the door's end."""
        door = Door(list(prefix) + self.tavi_argv(data))
        _, end = door.until_menu(timeout=60)
        door.send(RIGHT)
        door.send(b"\r")
        door.until_ruler(end)
        door.send(text)
        door.until_bytes(text, end)
        t = now()
        door.send(b"\r")
        done = door.until_eof()
        door.finish()
        with open(os.path.join(data, "TAVI_1LN.1"), "rb") as f:
            if text not in f.read():
                raise RuntimeError("the added line is not line 1")
        return done - t

    def writes_per_screen(self):
        print("writes per screen (strace)", flush=True)
        strace = shutil.which("strace")
        if strace is None:
            self.row("writes per screen", "strace not installed", "1 to 3", "not measured")
            return
        data = os.path.join(self.tmp, "wall15")
        trace = os.path.join(self.tmp, "strace.out")
        door = Door([strace, "-f", "-qq", "-e", "trace=write", "-e", "signal=none", "-o", trace]
                    + self.tavi_argv(data))
        _, first = door.until_menu(timeout=30)
        keys = self.reps(20, 5)
        ends = []
        for _ in range(keys):
            start = len(door.buf)
            door.send(RIGHT)
            _, end = door.until_bytes(MENU_END, start)
            ends.append(end)
        door.send(b"\r")
        door.finish()
        sizes = []
        with open(trace) as f:
            for line in f:
                m = re.match(r"\d+\s+write\(1, .*\) = (\d+)", line)
                if m:
                    sizes.append(int(m.group(1)))
        # Writes until the bytes of the first screen are all out, then per key.
        total, count = 0, 0
        for s in sizes:
            if total >= first:
                break
            total += s
            count += 1
        rest = sizes[count:]
        per_key = []
        for end in ends:
            n = 0
            while rest and total < end:
                total += rest.pop(0)
                n += 1
            per_key.append(n)
        self.results["writes_first_screen"] = count
        self.results["writes_per_key"] = median(per_key)
        self.row("writes for the wall screen with its menu", "%d" % count, "1 to 3",
                 "ok" if 1 <= count <= 3 else "MISSED")
        self.row("writes per redrawn menu line", "%g" % median(per_key))

    def bytes_per_screen(self):
        print("bytes per screen", flush=True)
        screen = self.screen
        visible = blanks = sgr = redundant = other_escapes = 0
        colour = None
        i = 0
        while i < len(screen):
            c = screen[i]
            if c == 0x1B:
                m = re.compile(rb"\x1b\[([0-9;]*)([A-Za-z])").match(screen, i)
                if m is None:
                    i += 1
                    continue
                if m.group(2) == b"m":
                    sgr += 1
                    if m.group(1) == colour:
                        redundant += 1
                    colour = m.group(1)
                else:
                    other_escapes += 1
                i = m.end()
                continue
            if c not in (0x0D, 0x0A):
                visible += 1
                if c == 0x20:
                    blanks += 1
            i += 1
        self.results.update(screen_bytes=len(screen), screen_visible=visible, screen_sgr=sgr,
                            screen_sgr_redundant=redundant)
        self.row("bytes for the wall screen with its menu", "%d" % len(screen))
        self.row("visible characters on it (of them blanks)", "%d (%d)" % (visible, blanks))
        self.row("bytes per visible character", "%.2f" % (len(screen) / visible))
        self.row("colour changes sent / sent unchanged", "%d / %d" % (sgr, redundant), "0 unchanged",
                 "ok" if redundant == 0 else "MISSED")
        self.row("other escape sequences (clear, cursor)", "%d" % other_escapes)

    def syscalls_per_line(self):
        print("system calls to show the wall, per line (strace)", flush=True)
        strace = shutil.which("strace")
        if strace is None:
            self.row("system calls per wall line", "strace not installed", "<= 4", "not measured")
            return
        counts = {}
        for size in (15, 100):
            data = os.path.join(self.tmp, "calls%d" % size)
            make_wall(data, size)
            trace = os.path.join(self.tmp, "calls%d.strace" % size)
            door = Door([strace, "-f", "-qq", "-e", "signal=none", "-o", trace]
                        + self.tavi_argv(data, wall_size=size))
            door.until_menu(timeout=30)
            door.send(b"\r")
            door.finish()
            counts[size] = traced_calls(trace)
        lines = 100 - 15
        per_name = {n: (counts[100][n] - counts[15][n]) / lines
                    for n in set(counts[100]) | set(counts[15])}
        per_line = sum(per_name.values())
        parts = ", ".join("%s %g" % (n, round(v, 2)) for n, v in
                          sorted(per_name.items(), key=lambda kv: -kv[1]) if round(v, 2) > 0)
        self.results["syscalls_per_wall_line"] = per_line
        self.results["syscalls_per_wall_line_by_name"] = per_name
        self.results["syscalls_wall15"] = sum(counts[15].values())
        self.row("system calls per wall line", "%.2f (%s)" % (per_line, parts), "<= 4",
                 "ok" if per_line <= 4 else "MISSED")
        self.row("  system calls of a whole run, 15-line wall, Quit", "%d" % sum(counts[15].values()))

    def redraw(self):
        print("redraw of the wall after Help and after History", flush=True)
        for size in (15, 999):
            data = os.path.join(self.tmp, "redraw%d" % size)
            make_wall(data, size, history_bytes=8 * ENTRY_SIZE)
            door = Door(self.tavi_argv(data, wall_size=size))
            _, end = door.until_menu(timeout=60)
            door.send(LEFT + LEFT)  # Quit to View History to Get some Help
            _, end = door.until_bytes(MENU_END, end)
            _, end = door.until_bytes(MENU_END, end)
            helps, histories = [], []
            for i in range(self.reps(10, 3)):
                door.send(b"\r")  # Get some Help
                while True:  # through its pauses to its end
                    _, end = door.until(lambda b: self.first_of(b, end, (b"-- more --", b"-- end --")))
                    if door.buf[end - len(b"-- end --"):end] == b"-- end --":
                        break
                    door.send(b"\r")
                t = now()
                door.send(b"\r")
                when, end = door.until_menu(end, timeout=60)
                helps.append(when - t)
            door.send(RIGHT)  # to View History
            _, end = door.until_bytes(MENU_END, end)
            for i in range(self.reps(10, 3)):
                door.send(b"\r")
                _, end = door.until_bytes(b"To Continue.", end)
                t = now()
                door.send(b"\r")
                when, end = door.until_menu(end, timeout=60)
                histories.append(when - t)
            door.send(RIGHT + b"\r")  # Quit
            door.finish()
            self.results["redraw_after_help_ms_wall%d" % size] = ms(median(helps))
            self.results["redraw_after_history_ms_wall%d" % size] = ms(median(histories))
            self.row("wall of %d: redraw after Help / after History" % size,
                     "%.2f ms / %.2f ms" % (ms(median(helps)), ms(median(histories))))

    @staticmethod
    def first_of(buf, start, markers):
        """The end of the first of markers found in buf from start, or None."""
        found = [buf.find(m, start) + len(m) for m in markers if buf.find(m, start) >= 0]
        return min(found) if found else None

    # 4: idle cost
    def idle(self):
        seconds = 3 if self.quick else 10
        print("idle cost at the menu, %d s" % seconds, flush=True)
        data = os.path.join(self.tmp, "wall15")
        doors = []
        for i in range(3):
            report = os.path.join(self.tmp, "idle%d.rusage" % i)
            doors.append((Door([self.args.rusage_run, report] + self.tavi_argv(data, node=10 + i)), report))
        starts = []
        for door, _ in doors:
            door.until_menu()
            pid = child_of(door.pid)
            starts.append((pid, proc_cpu_ticks(pid), proc_status(pid, "voluntary_ctxt_switches"), now()))
        time.sleep(seconds)
        percents, proc_percents, wakeups = [], [], []
        hz = os.sysconf("SC_CLK_TCK")
        for (door, report), (pid, ticks, switches, t) in zip(doors, starts):
            dt = (now() - t) / 1e9
            proc_percents.append((proc_cpu_ticks(pid) - ticks) / hz / dt * 100)
            wakeups.append((proc_status(pid, "voluntary_ctxt_switches") - switches) / dt)
            door.send(b"\r")
            door.finish()
            use = read_report(report)
            # The whole run's processor time, start-up included: an upper bound.
            percents.append(use["cpu_us"] / 1e6 / seconds * 100)
        p = median(percents)
        self.results["idle_cpu_percent"] = p
        self.results["idle_wakeups_per_s"] = median(wakeups)
        self.row("processor time at the menu (whole run)", "%.3f %% of a core" % p, "< 1 %",
                 "ok" if p < 1 else "MISSED")
        self.row("  the same from /proc/PID/stat (10 ms steps)", "%.2f %%" % median(proc_percents))
        self.row("  wake-ups per second while idle", "%.1f" % median(wakeups))

    # 5: key latency
    def key_latency(self):
        print("key latency", flush=True)
        data = os.path.join(self.tmp, "wall15")
        door = Door(self.tavi_argv(data))
        door.until_menu()
        lat = []
        for i in range(self.reps(3000, 500)):
            start = len(door.buf)
            t = now()
            door.send(RIGHT)
            when, _ = door.until_bytes(MENU_END, start)
            lat.append(when - t)
        # Keys that come at any point of the door's idle wait, not only
        # right after its last redraw.
        import random
        rnd = random.Random(1)
        for i in range(self.reps(150, 30)):
            time.sleep(rnd.uniform(0, 0.06))
            start = len(door.buf)
            t = now()
            door.send(LEFT)
            when, _ = door.until_bytes(MENU_END, start)
            lat.append(when - t)
        door.finish()
        lat.sort()
        p99 = lat[int(len(lat) * 0.99)]
        self.results.update(key_median_ms=ms(median(lat)), key_p99_ms=ms(p99), key_max_ms=ms(lat[-1]),
                            key_count=len(lat))
        self.row("key to redrawn menu line, median", "%.3f ms" % ms(median(lat)), "< 1 ms",
                 "ok" if median(lat) < 1e6 else "MISSED")
        self.row("  99th percentile / worst (%d keys)" % len(lat), "%.3f / %.3f ms" % (ms(p99), ms(lat[-1])),
                 "< 55 ms", "ok" if lat[-1] < TICK_NS else "MISSED")

    # 6: peak memory
    def memory(self):
        print("peak memory", flush=True)
        data = os.path.join(self.tmp, "wall15")
        rss = []
        for i in range(3):
            report = os.path.join(self.tmp, "mem%d.rusage" % i)
            door = Door([self.args.rusage_run, report] + self.tavi_argv(data))
            door.until_menu()
            door.send(RIGHT)
            door.send(b"\r")
            door.until_ruler()
            door.send(b"A line for the memory run %d" % i)
            door.until_bytes(b"memory run %d" % i)
            door.send(b"\r")
            door.finish()
            rss.append(read_report(report)["maxrss_kb"])
        report = os.path.join(self.tmp, "base.rusage")
        b = Door([self.args.rusage_run, report, self.args.floor, data, "15", str(len(self.screen))])
        b.finish()
        base = read_report(report)["maxrss_kb"]
        m = median(rss)
        self.results["maxrss_kb"] = m
        self.row("peak resident set, a run that adds a line", "%.2f MB (%d KiB)" % (m / 1024, m), "< 4 MB",
                 "ok" if m < 4 * 1024 else "MISSED")
        self.row("  the C floor, for comparison", "%.2f MB" % (base / 1024))
        if self.args.tavi_admin is None:
            return
        # The sysop's tool, linked as the door is: a command's time and memory.
        system = os.path.join(self.tmp, "admin-system")
        os.makedirs(system, exist_ok=True)
        argv = [self.args.tavi_admin, "--system-dir", system, data, "list"]
        took, rss = [], []
        for i in range(self.reps(30, 10)):
            report = os.path.join(self.tmp, "admin%d.rusage" % i)
            t = now()
            subprocess.run([self.args.rusage_run, report] + argv, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            took.append(now() - t)
            rss.append(read_report(report)["maxrss_kb"])
        m = median(rss)
        self.results.update(admin_list_ms=ms(median(took)), admin_maxrss_kb=m)
        self.row("tavi-admin list, 15-line wall: time / peak resident set",
                 "%.2f ms / %.2f MB" % (ms(median(took)), m / 1024), "peak <= 2.1 MB",
                 "ok" if m <= 2.1 * 1024 else "MISSED")

    # 7: scale
    def scale(self):
        print("scale: wall size", flush=True)
        for size in (15, 100, 999):
            data = os.path.join(self.tmp, "scale%d" % size)
            make_wall(data, size)
            menu, add = [], []
            for i in range(self.reps(7, 3)):
                door = Door(self.tavi_argv(data, wall_size=size))
                when, end = door.until_menu(timeout=60)
                menu.append(when - door.started)
                door.send(RIGHT)
                door.send(b"\r")
                door.until_ruler(end)
                text = b"Scale line %d of size %d" % (i, size)
                door.send(text)
                door.until_bytes(text, end)
                t = now()
                door.send(b"\r")
                done = door.until_eof()
                add.append(done - t)
                door.finish()
                with open(os.path.join(data, "TAVI_1LN.1"), "rb") as f:
                    if text not in f.read():
                        raise RuntimeError("the added line is not line 1")
            self.results["menu_ms_wall%d" % size] = ms(median(menu))
            self.results["add_ms_wall%d" % size] = ms(median(add))
            self.row("wall of %d: time to the menu / to add a line" % size,
                     "%.2f ms / %.2f ms" % (ms(median(menu)), ms(median(add))))

        print("scale: history log", flush=True)
        for label, size, sparse in (("10 MB", 10 * 1024 * 1024, None),
                                    ("1 GB", 1024 * 1024 * 1024, 4 * 1024 * 1024)):
            data = os.path.join(self.tmp, "log%s" % label.replace(" ", ""))
            make_wall(data, 15, size, sparse)
            pages = self.reps(1000, 1000)
            first, last, rss = [], [], []
            for i in range(self.reps(3, 1)):
                report = os.path.join(self.tmp, "log%d.rusage" % i)
                door = Door([self.args.rusage_run, report] + self.tavi_argv(data))
                _, end = door.until_menu()
                door.send(LEFT)
                _, end = door.until_bytes(MENU_END, end)
                t = now()
                door.send(b"\r")
                when, end = door.until_bytes(PAGE_PROMPT, end)
                first.append(when - t)
                for page in range(2, pages + 1):
                    t = now()
                    door.send(b"\r")
                    when, end = door.until_bytes(PAGE_PROMPT, end)
                last.append(when - t)
                if b"History entry %d of" % ((pages - 1) * 16) not in door.buf[-4000:]:
                    raise RuntimeError("page %d is not the log's page %d" % (pages, pages))
                hwm = proc_status(child_of(door.pid), "VmHWM")
                door.finish()
                rss.append(max(read_report(report)["maxrss_kb"], hwm))
            self.results["history_first_ms_%s" % label] = ms(median(first))
            self.results["history_page1000_ms_%s" % label] = ms(median(last))
            self.results["history_maxrss_kb_%s" % label] = median(rss)
            self.row("log of %s: page 1 / page %d / peak RSS" % (label, pages),
                     "%.3f ms / %.3f ms / %.2f MB" % (ms(median(first)), ms(median(last)), median(rss) / 1024))

    # 8: concurrency
    def concurrency(self):
        nodes = 16
        rounds = self.reps(8, 3)
        print("concurrency: %d nodes, %d rounds" % (nodes, rounds), flush=True)
        data = os.path.join(self.tmp, "shared")
        make_wall(data, 15)
        originals = ["Wall line %d, as a caller left it on the wall" % n for n in range(1, 16)]
        drops = []
        for n in range(nodes):
            path = os.path.join(self.tmp, "DOOR32.%d" % (n + 1))
            write_dropfile(path, "Node%02d Caller" % (n + 1), n + 1)
            drops.append(path)
        added = []
        burst_rates = []
        began = now()
        for r in range(rounds):
            doors, texts = self.doors_at_their_rulers(data, drops, lambda n: "Concurrent line n%02d-r%02d end" % (n + 1, r))
            t = now()
            for door in doors:
                door.send(b"\r")
            for door in doors:
                door.until_eof()
            burst_rates.append(nodes / ((now() - t) / 1e9))
            for door in doors:
                door.finish()
            added += texts
        overall = len(added) / ((now() - began) / 1e9)

        # Every line, the first wall's and every added one, is now on the
        # wall or in the history exactly once.
        shown = []
        for n in range(1, 16):
            with open(os.path.join(data, "TAVI_1LN.%d" % n), "rb") as f:
                shown.append(f.read()[39:99].decode("cp437").rstrip())
        with open(os.path.join(data, "TAVI_HST.LOG"), "rb") as f:
            log = f.read()
        entries = [e.lstrip(b"\n") for e in log.split(b"\r") if e.strip(b"\n")]
        logged = [e[19:].decode("cp437").rstrip() for e in entries]
        everything = shown + logged
        wrong = [t for t in originals + added if everything.count(t) != 1]
        strays = len(everything) - len(originals) - len(added)
        self.results.update(concurrency_lines=len(added), concurrency_burst_lines_per_s=median(burst_rates),
                            concurrency_overall_lines_per_s=overall, concurrency_wrong=len(wrong),
                            concurrency_strays=strays)
        self.row("16 nodes adding at once: lines per second", "%.0f (burst) / %.1f (with session start)"
                 % (median(burst_rates), overall))
        self.row("lines lost or doubled / stray entries", "%d of %d / %d" % (len(wrong), len(added) + 15, strays),
                 "0", "ok" if not wrong and strays == 0 else "MISSED")

    def doors_at_their_rulers(self, data, drops, text_of):
        """A door on the wall in data for each dropfile of drops, each at its
        entry's ruler with its line, text_of(n), typed; returns the doors
        and their lines."""
        doors = [Door(self.tavi_argv(data, node=n + 1, dropfile=drops[n])) for n in range(len(drops))]
        texts = []
        for n, door in enumerate(doors):
            _, end = door.until_menu()
            door.send(RIGHT)
            door.send(b"\r")
            _, end = door.until_ruler(end)
            text = text_of(n)
            door.send(text.encode())
            door.until_bytes(text.encode(), end)
            texts.append(text)
        return doors, texts

    # 9: writers handed the wall at once
    def writers(self):
        """16 writers whose Enters come at once, against the same 16 adding
        one after another: each writer's time from its Enter to its door's
        end, on the disk and in memory. The rounds alternate, one of each
        kind in turn, on one wall, so that the machine's drift falls on both
        alike; a writer waits only for the wall lock, so the last of a burst
        ends within its serial work when each is handed the wall the moment
        the one before lets it go."""
        nodes = 16
        rounds = self.reps(40, 10)
        places = [self.tmp]
        if os.path.isdir("/dev/shm") and file_system(self.tmp) != "tmpfs":
            places.append(tempfile.mkdtemp(prefix="tavi-bench-", dir="/dev/shm"))
        print("writers at once: %d nodes, %d rounds of each kind" % (nodes, rounds), flush=True)
        drops = []
        for n in range(nodes):
            path = os.path.join(self.tmp, "DOOR32.W%d" % (n + 1))
            write_dropfile(path, "Writer%02d Caller" % (n + 1), n + 1)
            drops.append(path)
        try:
            for place in places:
                data = os.path.join(place, "writers")
                make_wall(data, 15)
                serial, burst, finishes = [], [], []
                for r in range(rounds + 1):
                    s = self.writers_round(data, drops, r, at_once=False)
                    b = self.writers_round(data, drops, r, at_once=True)
                    if r > 0:  # the first round only warms the files up
                        serial.append(sum(s))
                        burst.append(max(b))
                        finishes += b
                self.judge_writers(file_system(place), serial, burst, finishes)
        finally:
            for place in places[1:]:
                shutil.rmtree(place, ignore_errors=True)

    def writers_round(self, data, drops, r, at_once):
        """One round of the writers: each door at its ruler with its line
        typed, then their Enters all at once or one after another; returns
        each writer's time from the first Enter of the round (at once) or
        from its own Enter (one after another) to its door's end."""
        doors, texts = self.doors_at_their_rulers(
            data, drops, lambda n: "Writer line n%02d-r%02d-%s" % (n + 1, r, "b" if at_once else "s"))
        texts = [t.encode() for t in texts]
        took = []
        if at_once:
            t = now()
            for door in doors:
                door.send(b"\r")
            ends = self.ends_of(doors)
            took = [e - t for e in ends]
        else:
            for door in doors:
                t = now()
                door.send(b"\r")
                took.append(door.until_eof() - t)
        for door in doors:
            door.finish()
        # Every line of the round is on the wall or at the end of the history.
        stored = b""
        for n in range(1, 16):
            with open(os.path.join(data, "TAVI_1LN.%d" % n), "rb") as f:
                stored += f.read()
        with open(os.path.join(data, "TAVI_HST.LOG"), "rb") as f:
            f.seek(0, os.SEEK_END)
            f.seek(max(0, f.tell() - 80 * len(texts)))
            stored += f.read()
        missing = [t for t in texts if t not in stored]
        if missing:
            raise RuntimeError("writers' lines not stored: %r" % missing)
        return took

    @staticmethod
    def ends_of(doors):
        """The moment each door's output ends, waiting on all of them at
        once, so that each is stamped as it ends."""
        ends = [None] * len(doors)
        left = {door.out: i for i, door in enumerate(doors)}
        deadline = now() + int(60e9)
        while left:
            wait = (deadline - now()) / 1e9
            if wait <= 0:
                raise RuntimeError("%d writers did not end" % len(left))
            ready, _, _ = select.select(list(left), [], [], wait)
            for fd in ready:
                door = doors[left[fd]]
                data = os.read(fd, 1 << 20)
                door.buf += data
                if not data:
                    door.eof = True
                    ends[left.pop(fd)] = now()
        return ends

    def judge_writers(self, where, serial, burst, finishes):
        finishes = sorted(finishes)
        p99 = finishes[min(len(finishes) - 1, int(len(finishes) * 0.99))]
        burst_sorted = sorted(burst)
        burst_p99 = burst_sorted[min(len(burst_sorted) - 1, int(len(burst_sorted) * 0.99))]
        work = median(serial)
        ratio = median([b / s for b, s in zip(burst, serial)])
        tail = max(p99, burst_p99) / work
        key = "writers_%s_" % where
        self.results.update({key + "serial_ms": ms(work), key + "at_once_ms": ms(median(burst)),
                             key + "p99_ms": ms(p99), key + "last_p99_ms": ms(burst_p99),
                             key + "ratio": ratio, key + "p99_ratio": tail})
        self.row("16 writers, %s: serial work / all at once, the last to end" % where,
                 "%.1f / %.1f ms" % (ms(work), ms(median(burst))))
        self.row("  all at once against their serial work", "%.2fx" % ratio, "<= 1.3x",
                 "ok" if ratio <= 1.3 else "MISSED")
        self.row("  99th percentile of the writers (of the last: %.1f ms)" % ms(burst_p99),
                 "%.1f ms (%.2fx)" % (ms(p99), tail), "<= 1.3x", "ok" if tail <= 1.3 else "MISSED")

    # The sysop's tool at scale (bench/tool_figures.py).
    def ibol(self):
        tool_figures.ibol(self)

    def history_check(self):
        tool_figures.history_check(self, make_wall)

    SECTIONS = ("start_up", "wall_lines", "add", "writes_per_screen", "bytes_per_screen",
                "syscalls_per_line", "redraw", "idle", "key_latency", "memory", "scale", "concurrency",
                "writers", "ibol", "history_check")

    def run(self, only):
        try:
            self.first_screen()  # several sections use it
            for name in self.SECTIONS:
                if not only or name in only:
                    getattr(self, name)()
        finally:
            shutil.rmtree(self.tmp, ignore_errors=True)


def machine():
    model = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    return "%d processors (nproc), %s, Linux %s" % (os.cpu_count(), model, platform.release())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tavi", required=True)
    parser.add_argument("--floor", required=True, help="the C floor, linked as tavi is")
    parser.add_argument("--floor-fixed", required=True, help="the same, linked at a fixed address")
    parser.add_argument("--whole-job", required=True, help="the door's whole job in C, linked as tavi is")
    parser.add_argument("--rusage-run", required=True)
    parser.add_argument("--tavi-admin", help="the sysop's tool, for its figures at scale")
    parser.add_argument("--quick", action="store_true", help="fewer repetitions, a 3 s idle run")
    parser.add_argument("--json", help="write the figures here too")
    parser.add_argument("--only", default="", help="comma-separated sections: " + ",".join(Bench.SECTIONS))
    args = parser.parse_args()
    began = time.time()
    load_at_start = os.getloadavg()[0]
    bench = Bench(args)
    bench.run([x for x in args.only.split(",") if x])
    print()
    print("machine: %s" % machine())
    print("load average (1 min) at the start / the end: %.2f / %.2f" % (load_at_start, os.getloadavg()[0]))
    print("mode: %s, %.0f s" % ("quick" if args.quick else "full", time.time() - began))
    print()
    print("| figure | value | target | |")
    print("|---|---|---|---|")
    for figure, value, target, verdict in bench.rows:
        print("| %s | %s | %s | %s |" % (figure.strip(), value, target, verdict))
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"machine": machine(), "quick": args.quick, "load": [load_at_start, os.getloadavg()[0]],
                       "figures": bench.results}, f, indent=1)
    missed = [r for r in bench.rows if r[3] == "MISSED"]
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
