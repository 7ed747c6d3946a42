#!/usr/bin/env python3
"""Records every socket a program and its children open, and judges the record.

  sockets.py run [--besides NAME,...] -- PROGRAM [ARGS...]
      runs the program under strace with a fresh HOME and XDG_CACHE_HOME, then judges the record
      and the cache home
  sockets.py check LOG [CACHE_HOME...]
      judges a record written by strace -f -e trace=socket,connect -o LOG

A record passes when every socket is a Unix, netlink (the kernel's own) or IP socket, every IP
connect goes to a loopback address, and no cache home holds the inference library's "Microsoft"
folder. Sockets of processes running a program named in --besides (tools that a program starts
beside its own work, such as a browser) are listed apart and judged not. The verdict is one JSON
object on standard output; the exit status is 1 when it fails.
"""
import ipaddress
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

STRACE = ["strace", "-f", "--seccomp-bpf", "-qq", "-e", "trace=socket,connect,execve,clone,clone3,fork,vfork",
          "-e", "signal=none"]
LOCAL_FAMILIES = {"AF_UNIX", "AF_LOCAL", "AF_NETLINK"}
IP_FAMILIES = {"AF_INET", "AF_INET6"}

SOCKET = re.compile(r"\bsocket\((AF_\w+|\d+)")
CONNECT = re.compile(r"\bconnect\(\d+, \{sa_family=(AF_\w+)(.*?)\}, \d+\)")
INET_ADDR = re.compile(r'inet_addr\("([^"]+)"\)')
INET6_ADDR = re.compile(r'inet_pton\(AF_INET6, "([^"]+)"')
PORT = re.compile(r"sin6?_port=htons\((\d+)\)")
PID = re.compile(r"^(\d+)\s")
EXECVE = re.compile(r'execve\("([^"]*)".*\) = 0$')
SPAWN = re.compile(r"(?:clone3?|v?fork)(?:\(| resumed>).*\) = (\d+)$")


def programs_by_line(lines):
    """The program each line's process runs, where the record shows it (execve and clone)."""
    parent, spawned_at, execs = {}, {}, {}
    for i, line in enumerate(lines):
        m = PID.match(line)
        if not m:
            continue
        pid = int(m.group(1))
        if e := EXECVE.search(line):
            # A program that starts itself again (chromium's helpers) stays the program it was.
            if e.group(1) != "/proc/self/exe":
                execs.setdefault(pid, []).append((i, os.path.basename(e.group(1))))
        elif c := SPAWN.search(line):
            child = int(c.group(1))
            parent[child], spawned_at[child] = pid, i

    def program(pid, at, depth=0):
        known = [name for i, name in execs.get(pid, []) if i <= at]
        if known:
            return known[-1]
        if pid in parent and depth < 64:
            return program(parent[pid], spawned_at[pid], depth + 1)
        return None

    return lambda i: program(int(PID.match(lines[i]).group(1)), i) if PID.match(lines[i]) else None


def judge(log_text, cache_homes, besides=()):
    sockets, connects, faults, apart = {}, [], [], []
    lines = log_text.splitlines()
    program_at = programs_by_line(lines)
    for i, line in enumerate(lines):
        if besides and (SOCKET.search(line) or CONNECT.search(line)) and program_at(i) in besides:
            if CONNECT.search(line):
                apart.append(f"{program_at(i)}: {line.strip()}")
            continue
        if m := SOCKET.search(line):
            family = m.group(1)
            sockets[family] = sockets.get(family, 0) + 1
            if family not in LOCAL_FAMILIES | IP_FAMILIES:
                faults.append(f"socket of family {family}: {line.strip()}")
        if m := CONNECT.search(line):
            family, rest = m.group(1), m.group(2)
            if family in IP_FAMILIES:
                addr = INET_ADDR.search(rest) or INET6_ADDR.search(rest)
                port = PORT.search(rest)
                target = f"{addr.group(1) if addr else '?'}:{port.group(1) if port else '?'}"
                connects.append(target)
                if not addr or not ipaddress.ip_address(addr.group(1)).is_loopback:
                    faults.append(f"connect to {target}: {line.strip()}")
    for home in cache_homes:
        folder = os.path.join(home, "Microsoft")
        if os.path.exists(folder):
            faults.append(f"{folder} exists")
    verdict = {"sockets": sockets, "ipConnects": connects, "faults": faults}
    if besides:
        verdict["besidesConnects"] = apart
    return verdict


def main(argv):
    if len(argv) >= 3 and argv[1] == "check":
        with open(argv[2], encoding="utf-8", errors="replace") as f:
            verdict = judge(f.read(), argv[3:])
    elif len(argv) >= 4 and argv[1] == "run":
        besides = ()
        if argv[2] == "--besides" and len(argv) >= 6:
            besides = tuple(filter(None, argv[3].split(",")))
            argv = argv[:2] + argv[4:]
        if argv[2] != "--":
            print(__doc__, file=sys.stderr)
            return 2
        if not shutil.which("strace"):
            print("strace is missing (scripts/setup installs it)", file=sys.stderr)
            return 1
        with tempfile.TemporaryDirectory(prefix="velmora-sockets-") as tmp:
            home, cache, log = os.path.join(tmp, "home"), os.path.join(tmp, "cache"), os.path.join(tmp, "strace.log")
            os.mkdir(home)
            os.mkdir(cache)
            env = dict(os.environ, HOME=home, XDG_CACHE_HOME=cache)
            env.pop("ORT_DISABLE_TELEMETRY", None)  # the program must not need it
            # LeakSanitizer cannot run under ptrace; a sanitized build would fail at its exit.
            env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
            ran = subprocess.run(STRACE + ["-o", log, "--"] + argv[3:], env=env)
            if ran.returncode != 0:
                print(f"the program failed with status {ran.returncode}", file=sys.stderr)
                return ran.returncode
            with open(log, encoding="utf-8", errors="replace") as f:
                verdict = judge(f.read(), [cache, os.path.join(home, ".cache")], besides)
    else:
        print(__doc__, file=sys.stderr)
        return 2
    print(json.dumps(verdict))
    return 1 if verdict["faults"] else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
