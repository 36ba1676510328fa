#!/usr/bin/env python3
"""The generated completions as a person meets them: bash, zsh and fish run interactively on a
pseudo-terminal, a line typed with Tab at its end, and what the shell writes back is looked at.

Usage: completion_test.py SHARE_DIR BIN_DIR. Each case waits a bounded time for the shell's echo.
"""
import os
import pty
import select
import shutil
import sys
import tempfile
import time


def session(argv, setup, line, env, wait_for):
    """What the shell echoes after the setup line, once the line and a Tab are typed."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execvpe(argv[0], argv, env)
    out = b""

    def pump(seconds, until=None):
        nonlocal out
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if until is not None and until in out:
                return
            ready, _, _ = select.select([fd], [], [], 0.05)
            if ready:
                try:
                    out += os.read(fd, 65536)
                except OSError:
                    return

    try:
        pump(5, b"#")
        os.write(fd, setup.encode() + b"; echo READY\n")
        pump(20, b"READY\r\n")
        pump(0.3)
        mark = len(out)
        os.write(fd, line.encode() + b"\t")
        pump(10, wait_for.encode() if wait_for else None)
        pump(0.5)
        return out[mark:].decode(errors="replace")
    finally:
        os.kill(pid, 9)
        os.waitpid(pid, 0)


def main():
    share, bin_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    home = tempfile.mkdtemp(prefix="lorvessan-completion-")
    try:
        open(os.path.join(home, "my photo.png"), "wb").close()
        os.chdir(home)
        env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""), TERM="xterm",
                   HOME=home, PS1="# ", PROMPT="# ", XDG_CONFIG_HOME=home, XDG_DATA_HOME=home)
        shells = {
            "bash": (["bash", "--norc", "--noprofile", "-i"],
                     "source %s/bash-completion/completions/lorvessan-cli" % share),
            "zsh": (["zsh", "-f", "-i"],
                    "fpath=(%s/zsh/vendor-completions $fpath); autoload -Uz compinit; compinit -u -D"
                    % share),
            "fish": (["fish", "--no-config", "-i"],
                     "source %s/fish/vendor_completions.d/lorvessan-cli.fish" % share),
        }
        # typed line, what must come back, what must not (a file name where a value belongs,
        # the shell's own errors).
        cases = [
            ("lorvessan-cli batch --type ima", "--type image", ["my photo", "command not found"]),
            ("lorvessan-cli info my", "my\\ photo.png", []),
            ("lorvessan-cli convert --quality ", "", ["bad pattern", "my photo"]),
            ("lorvessan-cli robustness --marks lsb1,pa", "lsb1,patchwork", ["my photo"]),
        ]
        failures = []
        for name, (argv, setup) in shells.items():
            if not shutil.which(argv[0]):
                print("SKIP %s: not installed" % name)
                continue
            for line, want, never in cases:
                said = session(argv, setup, line, env, want)
                if want and want not in said:
                    failures.append("%s: %r gave %r, without %r" % (name, line, said, want))
                for bad in never:
                    if bad in said:
                        failures.append("%s: %r gave %r, with %r" % (name, line, said, bad))
                print("%s %s: %r" % ("FAIL" if failures else "ok", name, line), flush=True)
        for f in failures:
            print("FAIL " + f)
        return 1 if failures else 0
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
