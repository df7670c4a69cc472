# What the throwaway servers of the tests and the benchmark share (sourced by
# postgres-server.sh, postgres-replicas.sh and pgbouncer.sh): finding the
# PostgreSQL binaries, running as the servers' user, a folder that user can
# reach, and saying why the servers cannot run here.
#
# The sourcing script sets state_file (where the unavailable= line goes) and
# servers_label (what the skip message names, as "PostgreSQL tests").

runuser_program() { command -v runuser || echo /usr/sbin/runuser; }

# Runs a program as the postgres system user when this runs as root; the
# servers refuse to run as root.
as_server_user() {
  if [ "$(id -u)" -eq 0 ]; then
    "$(runuser_program)" -u postgres -- "$@"
  else
    "$@"
  fi
}

# Writes the reason to the state file and ends the script: skipped (exit 77,
# which CTest shows as skipped), or failed under CI=true.
unavailable() {
  echo "unavailable=$1" >"$state_file"
  if [ "${CI:-}" = true ]; then
    echo "$servers_label cannot run: $1 (CI=true, so this fails)" >&2
    exit 1
  fi
  echo "$servers_label skipped: $1"
  exit 77
}

# As root, the servers run as postgres, who must exist.
require_server_user() {
  if [ "$(id -u)" -eq 0 ] && ! id postgres >/dev/null 2>&1; then
    unavailable "running as root and there is no postgres system user to run the servers as"
  fi
}

# The folder of the PostgreSQL server binaries that hold initdb and every
# program named: SHOP_POSTGRES_BINDIR, else pg_config's, else the newest in
# /usr/lib/postgresql; nothing when there is none.
find_bindir() {
  local bindir program
  if [ -n "${SHOP_POSTGRES_BINDIR:-}" ]; then
    [ -x "$SHOP_POSTGRES_BINDIR/initdb" ] && echo "$SHOP_POSTGRES_BINDIR"
    return 0
  fi
  local candidates=()
  if command -v pg_config >/dev/null 2>&1; then
    candidates+=("$(pg_config --bindir)")
  fi
  candidates+=($(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r))
  for bindir in "${candidates[@]}"; do
    for program in initdb "$@"; do
      [ -x "$bindir/$program" ] || continue 2
    done
    echo "$bindir"
    return 0
  done
  return 0
}

# A folder for new temporary folders that the servers' user can enter: a
# private temporary folder of root's is no place for them.
reachable_temporary_parent() {
  local parent=${TMPDIR:-/tmp}
  if [ "$(id -u)" -eq 0 ] && ! "$(runuser_program)" -u postgres -- test -x "$parent"; then
    parent=/tmp
  fi
  echo "$parent"
}
