#!/usr/bin/env bash
# The shop's log on syslog, read back from a /dev/log of the test's own: the
# test runs in a mount namespace with a /dev of its own, where a datagram
# socket of the test stands in for the system's logger. Every event comes
# with the ident "shop", the shop's process id and the priority of its
# severity, and standard error stays empty. Without a logger at /dev/log the
# shop does not start, as on a log file it cannot open.
# Usage: system-log.sh SHOP VERSION
set -euo pipefail
shop=$(realpath "$1") version=$2

skip() {
  if [ "${CI:-}" = true ]; then
    echo "FAIL: $*, and CI=true" >&2
    exit 1
  fi
  echo "skipped: $*"
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "needs root for a mount namespace with a /dev of its own"
command -v unshare >/dev/null || skip "no unshare (util-linux)"
command -v python3 >/dev/null || skip "no python3"

work=$(mktemp -d "${TMPDIR:-/tmp}/shop-syslog-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
printf 'Jacket JK-200 49.99 L Outerwear\n' >"$work/clothing.dat"
printf 'WaterBottle WB-1 12.5 Bottle 5y\n' >"$work/survivalgear.dat"
mkdir "$work/folder"

exec unshare --mount --propagation private python3 - "$shop" "$version" "$work" <<'EOF'
import os, socket, subprocess, sys

shop, version, work = sys.argv[1], sys.argv[2], sys.argv[3]
subprocess.run(["mount", "-t", "tmpfs", "tmpfs", "/dev"], check=True)
os.mknod("/dev/null", 0o20666, os.makedev(1, 3))
logger = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
logger.bind("/dev/log")

def run(arguments, typed, peer, listening=True):
    environment = {name: value for name, value in os.environ.items() if name != "SSH_CONNECTION"}
    if peer is not None:
        environment["SSH_CONNECTION"] = peer
    shop_run = subprocess.run([shop, "--log", "syslog"] + arguments, cwd=work, input=typed,
                              capture_output=True, text=True, timeout=20, env=environment)
    lines = []
    if not listening:
        return shop_run, lines
    logger.setblocking(False)
    try:
        while True:
            lines.append(logger.recv(65536).decode())
    except BlockingIOError:
        pass
    return shop_run, lines

failures = []
def expect(what, holds):
    if not holds:
        failures.append(what)

# (what the customer types, the options, SSH_CONNECTION, the exit status, and
# each expected event as its priority (facility user) and its message)
cases = [
    ("user\n123\nAnna Smith\n1 Main Street\na\n0\nc\nexit\n", [], "192.0.2.7 52814 192.0.2.1 22", 0, [
        (12, "weapon.dat: cannot be opened: No such file or directory"),
        (14, f"shop {version} started; catalogue: clothing.dat 1 product, weapon.dat 0 products, survivalgear.dat 1 product; ledger: none"),
        (14, "session start: from 192.0.2.7 port 52814"),
        (14, "checkout: invoice 1000, 1 product, total 49.99 (no ledger)"),
        (14, "session end: from 192.0.2.7 port 52814"),
    ]),
    ("exit\n", ["--orders", "folder"], None, 1, [
        (11, None),
    ]),
]
for typed, options, peer, status, events in cases:
    outcome, lines = run(options, typed, peer)
    expect(f"{options}: status {outcome.returncode}, not {status}", outcome.returncode == status)
    expect(f"{options}: standard error holds {outcome.stderr!r}", outcome.stderr == "")
    expect(f"{options}: {len(lines)} events, not {len(events)}: {lines}", len(lines) == len(events))
    for line, (priority, message) in zip(lines, events):
        expect(f"{line!r} lacks its priority <{priority}>", line.startswith(f"<{priority}>"))
        expect(f"{line!r} lacks the ident and process id", " shop[" in line and "]: " in line)
        if message is not None:
            expect(f"{line!r} is not {message!r}", line.endswith("]: " + message))
    expect("a customer's name is in the log", not any("Anna" in line for line in lines))

# Without a logger, syslog(3) would drop every line without a word: the shop
# refuses to start instead. (How /dev/log is left, and the reason.)
def logger_gone():
    logger.close()

def socket_removed():
    os.unlink("/dev/log")

refusals = [
    ("a socket whose logger has gone", logger_gone, "Connection refused"),
    ("no socket", socket_removed, "No such file or directory"),
]
for what, leave, reason in refusals:
    leave()
    outcome, _ = run([], "exit\n", None, listening=False)
    expect(f"{what}: status {outcome.returncode}, not 1", outcome.returncode == 1)
    expect(f"{what}: standard output holds {outcome.stdout!r}", outcome.stdout == "")
    refused = f"shop: log: cannot open syslog: /dev/log: {reason}\n"
    expect(f"{what}: standard error holds {outcome.stderr!r}, not {refused!r}",
           outcome.stderr == refused)
for failure in failures:
    print("FAIL:", failure, file=sys.stderr)
sys.exit(1 if failures else 0)
EOF
