#!/usr/bin/env python3
"""The status bar as a screen reader hears it: through the accessibility bus (AT-SPI over D-Bus).

Starts an X server, a session bus and the accessibility bus of its own, then the program's
window (ui_startup_child commands FILE) on Qt's xcb platform with its accessibility bridge on,
as a desktop with a screen reader running would. It listens to the bus for changes of accessible
names, has the window run once over a file of many lines, and checks what a screen reader would
have been told: the countdown, "Fertig." last, no flood of announcements, and "Fertig." when it
reads the bar's name afterwards. Then "Ende", and the program must exit with 0.

A screen reader asks for the new name after it hears of a change, and its question may arrive
when the countdown has moved on or the run has ended: every text it reads must be one the bar
showed, in the order shown, whenever it asks. With --late-reader it asks only once the run has
ended, the slowest a reader can be.

Every step has a deadline of its own; a step that overruns it prints which step it was and what
the test had seen, and ends the test as failed.

    atspi_test.py CHILD [--late-reader]

Exits with 77 when Xvfb, dbus-daemon, the accessibility bus or the GObject bindings of the
AT-SPI client library are missing (tools/install-deps.sh test installs them): skipped in a ctest
run by hand, failed under ./test.sh and CI.
"""

import os
import re
import faulthandler
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
# Enough lines for the run to last several display frames, so that several countdown texts are
# announced.
LINES = 1_000_000
# The search text the child types; every third line holds it, in a case the run must ignore.
SEARCH = "muster"
COUNTDOWN = re.compile(r"^Noch (\d+) Zeilen zu bearbeiten\.$")
DONE = "Fertig."
# The status bar paints a forced text at most once per 16 ms display frame.
FRAME_MS = 16
# More name changes than this are a flood, one per line or so, whatever the run's length: the
# test ends the program and fails. It asks for the name at the first READ of them only, so that
# a flood does not keep it waiting for answers.
FLOOD = 1000
READ = 100
# No step may take longer than this, nor the whole test longer than TEST_SECONDS, which ends
# it before ctest's timeout would kill it and leave its X server and buses behind.
STEP_SECONDS = 20
TEST_SECONDS = 90
# When the watchdog's own thread cannot run (a call into the bus library holding the
# interpreter), Python's fault handler prints every thread's stack this much later and ends the
# process.
LAST_RESORT_SECONDS = 5


def skip(why):
    print("skipped: " + why + " (tools/install-deps.sh test)")
    sys.exit(SKIP)


# Set once the watchdog ends the test, which then reports nothing more of its own.
TIMED_OUT = threading.Event()


def fail(why):
    if TIMED_OUT.is_set():
        time.sleep(LAST_RESORT_SECONDS)
    print("FAIL: " + why)
    raise SystemExit(1)


try:
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, Gio, GLib
except (ImportError, ValueError):
    skip("the AT-SPI client library for Python (gir1.2-atspi-2.0, python3-gi) is missing")


class Processes:
    """The helper processes this test starts, each in a process group of its own, so that what
    they start in turn (the accessibility bus daemon, the registry) ends with them."""

    def __init__(self):
        self.started = []

    def start(self, args, **kwargs):
        process = subprocess.Popen(args, start_new_session=True, **kwargs)
        self.started.append(process)
        return process

    @staticmethod
    def stop(process):
        """Ends the process and then whatever is left of its group."""
        for sig in (signal.SIGTERM, signal.SIGKILL):
            try:
                os.killpg(process.pid, sig)
            except ProcessLookupError:
                pass
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                pass

    def stop_all(self):
        for process in reversed(self.started):
            self.stop(process)


class Watchdog:
    """Deadlines for the steps of the test. Each step() names the step that begins; when one
    outlasts its deadline, or the whole test outlasts TEST_SECONDS, the watchdog prints the step
    and what report() tells of the test's state, ends the helper processes and exits with 1."""

    def __init__(self, processes, work):
        self.processes = processes
        self.work = work
        self.report = lambda: ""
        self.what = "starting"
        self.timer = None
        self.test_deadline = time.monotonic() + TEST_SECONDS
        self.lock = threading.Lock()

    def step(self, what, seconds=STEP_SECONDS):
        with self.lock:
            if self.timer is not None:
                self.timer.cancel()
            self.what = what
            left = self.test_deadline - time.monotonic()
            limit = min(seconds, max(0.0, left))
            self.timer = threading.Timer(limit, self.expired, args=(what, limit, limit < seconds))
            self.timer.daemon = True
            self.timer.start()
        faulthandler.dump_traceback_later(limit + LAST_RESORT_SECONDS, exit=True)

    def stop(self):
        with self.lock:
            if self.timer is not None:
                self.timer.cancel()
                self.timer = None
        faulthandler.cancel_dump_traceback_later()

    def expired(self, what, limit, whole_test):
        with self.lock:
            if self.what != what:
                return
            TIMED_OUT.set()
            why = "the whole test took longer than %d s" % TEST_SECONDS if whole_test else (
                "the step took longer than %d s" % round(limit))
            print("FAIL: timed out in step '%s': %s" % (what, why), flush=True)
            try:
                state = self.report()
            except Exception as error:  # the state is only for the log
                state = "<no state: %r>" % error
            if state:
                print("state: " + state, flush=True)
            faulthandler.dump_traceback(all_threads=True)
            self.processes.stop_all()
            shutil.rmtree(self.work, ignore_errors=True)
            os._exit(1)


def read_fd_line(fd, what):
    """The first line written to fd, within STEP_SECONDS."""
    data = b""
    deadline = time.monotonic() + STEP_SECONDS
    while not data.endswith(b"\n"):
        ready, _, _ = select.select([fd], [], [], max(0.0, deadline - time.monotonic()))
        chunk = os.read(fd, 256) if ready else b""
        if not chunk:
            fail(what + " did not start")
        data += chunk
    return data.decode().strip()


def start_x_server(processes):
    reader, writer = os.pipe()
    processes.start(
        ["Xvfb", "-displayfd", str(writer), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
        pass_fds=[writer],
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
    )
    os.close(writer)
    display = read_fd_line(reader, "Xvfb")
    os.close(reader)
    return ":" + display


def start_session_bus(processes, env):
    daemon = processes.start(
        ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
        env=env,
        stdout=subprocess.PIPE,
        stderr=subprocess.DEVNULL,
    )
    return read_fd_line(daemon.stdout.fileno(), "The session bus")


def wait_for_accessibility_bus(session_address):
    """Waits until the launcher answers on the session bus with the accessibility bus's address,
    which it does only once that bus runs."""
    session = Gio.DBusConnection.new_for_address_sync(
        session_address,
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
        | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None,
        None,
    )
    deadline = time.monotonic() + STEP_SECONDS
    while True:
        try:
            session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                              None, GLib.VariantType("(s)"), Gio.DBusCallFlags.NO_AUTO_START,
                              1000, None)
            return
        except GLib.Error:
            if time.monotonic() > deadline:
                fail("the accessibility bus did not come up")
            time.sleep(0.05)


def make_input(path):
    """Writes the file to run on and returns the bytes the run must save beside it: the lines
    without the search text, each ended by CR LF."""
    lines = []
    for n in range(LINES):
        lines.append("Zeile %d mit MUSTER" % n if n % 3 == 0 else "Zeile %d" % n)
    with open(path, "w", encoding="ascii", newline="\n") as out:
        out.write("\n".join(lines) + "\n")
    kept = [line for line in lines if SEARCH not in line.lower()]
    return ("\r\n".join(kept) + "\r\n").encode("ascii")


def find_role(node, role, depth=0):
    if node is None or depth > 12:
        return None
    if node.get_role() == role:
        return node
    for index in range(node.get_child_count()):
        found = find_role(node.get_child_at_index(index), role, depth + 1)
        if found is not None:
            return found
    return None


def find_application(pid):
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(index)
        if application is not None and application.get_process_id() == pid:
            return application
    return None


class Child:
    """The program's window, driven by lines on its standard input and reporting on its
    standard output, read while the main loop delivers the bus's events."""

    def __init__(self, process):
        self.process = process
        self.lines = []
        self.buffer = b""
        self.closed = False
        os.set_blocking(process.stdout.fileno(), False)
        GLib.io_add_watch(
            process.stdout.fileno(), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, self.on_output
        )

    def on_output(self, fd, condition):
        try:
            chunk = os.read(fd, 4096)
        except BlockingIOError:
            return True
        if not chunk:
            self.closed = True
            return False
        self.buffer += chunk
        *complete, self.buffer = self.buffer.split(b"\n")
        self.lines.extend(line.decode("utf-8", "replace") for line in complete)
        return True

    def send(self, command):
        self.process.stdin.write((command + "\n").encode())
        self.process.stdin.flush()

    def value(self, key):
        for line in self.lines:
            if line.startswith(key + "="):
                return line[len(key) + 1 :]
        return None


def wait_until(condition, what, seconds=STEP_SECONDS):
    """Runs the main loop, so that events and output arrive, until condition holds."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            fail("timed out waiting for " + what)
        context.iteration(False) or time.sleep(0.005)


def settle(seconds):
    """Lets the main loop deliver whatever is still on its way for seconds."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        context.iteration(False) or time.sleep(0.005)


def same_object(a, b):
    """Whether two references name one object: its path within the same connection. Asks the
    bus nothing, so that it holds up under a flood of events."""
    return (
        a is not None
        and b is not None
        and a.path == b.path
        and a.app is not None
        and b.app is not None
        and a.app.bus_name == b.app.bus_name
    )


class ScreenReader:
    """Hears the status bar's name changes and reads the bar's name at each of the first READ,
    at once or, when late, only once let (read_now). Counts every change, and ends the program
    on a flood."""

    def __init__(self, processes, late):
        self.processes = processes
        self.late = late
        self.bar = None
        self.process = None
        self.announced = 0  # the status bar's name changes heard
        self.heard = []  # what was read of the status bar for each change, in order
        self.unread = []  # the changes whose name is still to be read

    def on_name_change(self, event):
        if self.bar is None or not same_object(event.source, self.bar):
            return
        self.announced += 1
        if self.announced > FLOOD:
            # The bus library hands over events as long as they come: only ending the program
            # ends the flood and lets the test report it.
            self.processes.stop(self.process)
            return
        if self.announced > READ:
            return
        # The event may carry the new name; Qt 6.4's bridge sends only the object, and a
        # screen reader then asks for the name, as this one does.
        if isinstance(event.any_data, str) and not self.unread:
            self.heard.append(event.any_data)
            return
        self.unread.append(event.source)
        if not self.late:
            self.read()

    def read(self):
        while self.unread:
            source = self.unread.pop(0)
            source.clear_cache()
            try:
                self.heard.append(source.get_name())
            except GLib.Error as error:
                self.heard.append("<unreadable: %s>" % error.message)

    def read_now(self):
        self.late = False
        self.read()

    def all_read(self):
        return min(self.announced, READ) == len(self.heard)


def main():
    args = sys.argv[1:]
    late = "--late-reader" in args
    args = [arg for arg in args if arg != "--late-reader"]
    if len(args) != 1:
        print(__doc__)
        return 64
    child_program = args[0]
    for tool in ("Xvfb", "dbus-daemon"):
        if shutil.which(tool) is None:
            skip(tool + " is missing")
    if not os.access(BUS_LAUNCHER, os.X_OK):
        skip("the accessibility bus (at-spi2-core) is missing")

    processes = Processes()
    work = tempfile.mkdtemp(prefix="korvani-atspi-")
    watchdog = Watchdog(processes, work)
    try:
        return run(child_program, late, work, processes, watchdog)
    finally:
        watchdog.stop()
        processes.stop_all()
        shutil.rmtree(work, ignore_errors=True)


def run(child_program, late, work, processes, watchdog):
    watchdog.step("starting Xvfb and the session bus")
    runtime = os.path.join(work, "runtime")
    home = os.path.join(work, "home")
    os.mkdir(runtime, 0o700)
    os.mkdir(home)
    env = dict(os.environ)
    for name in ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "WAYLAND_DISPLAY",
                 "QT_QPA_PLATFORM", "QT_QPA_PLATFORMTHEME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                 "XDG_DATA_HOME", "XDG_STATE_HOME"):
        env.pop(name, None)
    # A home and runtime folder of its own, so that nothing of the machine's desktop is used.
    env.update({"HOME": home, "XDG_RUNTIME_DIR": runtime})
    env["DISPLAY"] = start_x_server(processes)
    env["DBUS_SESSION_BUS_ADDRESS"] = start_session_bus(processes, env)

    watchdog.step("starting the accessibility bus")
    processes.start(
        [BUS_LAUNCHER, "--launch-immediately"],
        env=env,
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
    )
    # This process is the screen reader: it joins the same buses as the program.
    os.environ.update(env)
    wait_for_accessibility_bus(env["DBUS_SESSION_BUS_ADDRESS"])
    if Atspi.init() != 0:
        fail("the AT-SPI client library did not start")

    reader = ScreenReader(processes, late)
    watchdog.report = lambda: "%d name changes heard, read: %r" % (reader.announced,
                                                                    reader.heard)
    # Listening before the program starts: Qt's bridge sends only events that some assistive
    # technology has asked for, and learns of them when it registers.
    listener = Atspi.EventListener.new(reader.on_name_change)
    listener.register("object:property-change:accessible-name")

    watchdog.step("writing the file of %d lines" % LINES)
    path = os.path.join(work, "zeilen.txt")
    expected = make_input(path)

    watchdog.step("starting the program")
    child_env = dict(env)
    child_env.update(
        {
            "QT_QPA_PLATFORM": "xcb",
            "QT_ACCESSIBILITY": "1",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        }
    )
    process = processes.start(
        [child_program, "commands", path],
        env=child_env,
        stdin=subprocess.PIPE,
        stdout=subprocess.PIPE,
    )
    reader.process = process
    child = Child(process)
    watchdog.report = lambda: "%d name changes heard, read: %r; the program wrote %r" % (
        reader.announced, reader.heard, child.lines)
    wait_until(lambda: "ready" in child.lines or child.closed, "the window to be ready")
    if "ready" not in child.lines:
        fail("the program ended before it was ready: %r" % child.lines)

    watchdog.step("finding the program's status bar on the accessibility bus")
    found = {}

    def status_bar_found():
        application = find_application(process.pid)
        if application is None:
            return False
        bar = find_role(application, Atspi.Role.STATUS_BAR)
        if bar is None:
            return False
        found["application"] = application
        found["bar"] = bar
        return True

    wait_until(status_bar_found, "the program's status bar on the accessibility bus")
    bar = found["bar"]
    reader.bar = bar
    print("application %r, status bar %s, name before the run %r"
          % (found["application"].get_name(), bar.path, bar.get_name()))

    watchdog.step("the run")
    child.send("run")
    wait_until(lambda: child.value("status") is not None or child.closed, "the run to end")

    watchdog.step('waiting for "Fertig." over the bus')
    reader.read_now()

    def done_heard():
        reader.read()
        return DONE in reader.heard or reader.announced > READ

    wait_until(done_heard, '"Fertig." over the bus', 10)
    if reader.announced > FLOOD:
        fail("a flood of name changes: more than %d during a run over %d lines"
             % (FLOOD, LINES))
    # Anything still on its way would come after "Fertig." and must not be there.
    settle(0.3)
    reader.read()

    watchdog.step("checking what the screen reader heard")
    heard = reader.heard
    run_ms = int(child.value("run-ms"))
    countdown = [int(COUNTDOWN.match(text).group(1)) for text in heard if COUNTDOWN.match(text)]
    print("run took %d ms for %d lines; the status bar's name changed %d times over the bus; "
          "read at each%s: %r (%d countdown texts)"
          % (run_ms, LINES, reader.announced, " once the run had ended" if late else "", heard,
             len(countdown)))
    if child.value("status") != DONE:
        fail("the program reported status %r" % child.value("status"))
    # One forced paint per display frame during the run, the first at once, and "Fertig." when
    # the loop paints after it: a run of many frames brings a few announcements, never one per
    # line.
    bound = run_ms // FRAME_MS + 3
    if reader.announced > bound:
        fail("%d name changes for a run of %d ms: more than one per display frame (%d)"
             % (reader.announced, run_ms, bound))
    # The first countdown text is painted at once, "Fertig." after the run: each a change,
    # whenever the screen reader gets round to asking what it says.
    if reader.announced < 2:
        fail("%d name changes for a run: the countdown and \"Fertig.\" are two at least"
             % reader.announced)
    if countdown != sorted(countdown, reverse=True) or (countdown and countdown[0] >= LINES):
        fail("the texts read are not a countdown from below %d: %r" % (LINES, countdown))
    strays = [text for text in heard if text != DONE and not COUNTDOWN.match(text)]
    if strays:
        fail("the status bar read other texts: %r" % strays)
    if DONE in heard:
        first_done = heard.index(DONE)
        if heard[first_done:] != [DONE] * (len(heard) - first_done):
            fail('a countdown text was read after "Fertig.": %r' % heard)
    # Each question is answered with the name the bar holds then, so the last one, asked after
    # the last change, reads "Fertig."; unless there were too many changes to read them all.
    if reader.all_read() and heard[-1:] != [DONE]:
        fail('the last text read for a change is not "Fertig.": %r' % heard)

    watchdog.step("reading the status bar's name after the run")
    bar.clear_cache()
    read_back = bar.get_name()
    if read_back != DONE:
        fail("the status bar's name read over the bus is %r" % read_back)

    watchdog.step("comparing the saved file")
    with open(path + "2", "rb") as saved:
        if saved.read() != expected:
            fail("the saved file is not the file without the lines holding %r" % SEARCH)

    watchdog.step('ending the program with "Ende"')
    child.send("quit")
    try:
        code = process.wait(STEP_SECONDS)
    except subprocess.TimeoutExpired:
        fail('the program did not end after "Ende"')
    listener.deregister("object:property-change:accessible-name")
    if code != 0:
        fail("the program exited with %d" % code)
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
