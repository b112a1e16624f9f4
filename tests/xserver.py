"""A virtual X screen (Xvfb) for replaying onto a real cursor without a desktop."""

import os
import select
import shutil
import subprocess
import tempfile
import time


class XServerUnavailable(Exception):
    """No X server could be started here; the message says why."""


class VirtualScreen:
    def __init__(self, proc, display, workdir):
        self.proc = proc
        self.display = display
        self.workdir = workdir
        # python-xlib refuses to connect without an authority file; an empty
        # one means "no cookie", which a server started without -auth accepts.
        self.xauthority = os.path.join(workdir, "Xauthority")
        open(self.xauthority, "wb").close()

    @property
    def env(self):
        return {"DISPLAY": self.display, "XAUTHORITY": self.xauthority}

    def pointer(self):
        """The cursor position as the X server reports it, read by xdotool."""
        out = subprocess.run(["xdotool", "getmouselocation", "--shell"], check=True,
                             capture_output=True, text=True, env={**os.environ, **self.env}).stdout
        fields = dict(line.split("=", 1) for line in out.split())
        return int(fields["X"]), int(fields["Y"])

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.workdir, ignore_errors=True)


def start_virtual_screen(width=1280, height=1024, timeout=15.0):
    """Starts Xvfb on a free display and returns once it accepts connections."""
    xvfb = shutil.which("Xvfb")
    if xvfb is None:
        raise XServerUnavailable("Xvfb is not installed (Debian package xvfb)")
    workdir = tempfile.mkdtemp(prefix="velmora-xvfb-")
    log_path = os.path.join(workdir, "xvfb.log")
    # -displayfd: Xvfb picks a free display number itself and writes it to the
    # pipe once it is ready, so there is neither a race for a number nor a poll.
    # -noreset: the pointer stays put when the last client disconnects.
    read_end, write_end = os.pipe()
    try:
        with open(log_path, "wb") as log:
            proc = subprocess.Popen(
                [xvfb, "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24",
                 "-nolisten", "tcp", "-noreset"],
                pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
    except OSError as e:
        os.close(read_end)
        shutil.rmtree(workdir, ignore_errors=True)
        raise XServerUnavailable(f"Xvfb could not be run: {e}") from e
    finally:
        os.close(write_end)

    number = b""
    deadline = time.monotonic() + timeout
    try:
        while not number.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([read_end], [], [], left)[0]:
                break
            chunk = os.read(read_end, 32)
            if not chunk:  # Xvfb exited
                break
            number += chunk
    finally:
        os.close(read_end)
    if not number.endswith(b"\n"):
        proc.kill()
        proc.wait()
        with open(log_path, errors="replace") as log:
            tail = " ".join(log.read().split()[-40:])
        shutil.rmtree(workdir, ignore_errors=True)
        raise XServerUnavailable(f"Xvfb did not start within {timeout:.0f} s: {tail or 'no output'}")
    return VirtualScreen(proc, f":{number.decode().strip()}", workdir)
