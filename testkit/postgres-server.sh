#!/usr/bin/env bash
# A throwaway PostgreSQL server for the tests and the benchmark: a cluster in
# a fresh temporary folder, listening on a Unix socket in that folder only (no
# TCP), run as the postgres system user when this runs as root.
#
# Usage: postgres-server.sh COMMAND STATE_FILE
#   create   initdb and start a server; STATE_FILE gets the line
#              host=FOLDER        (the socket folder, for a libpq URI), or
#              unavailable=REASON (no server binaries here; exit 77, which
#                                  CTest shows as skipped; with CI=true exit 1)
#   stop     stop the server, keeping its cluster
#   crash    stop the server at once (-m immediate), as a power cut would,
#            keeping what its disk holds
#   start    start the stopped server again
#   destroy  stop the server and remove its folder and STATE_FILE
# SHOP_POSTGRES_MAX_CONNECTIONS, at create, sets the server's max_connections
# (default 300), kept across stop and start.
# SHOP_POSTGRES_BINDIR names the folder of the server binaries to use instead
# of pg_config's or the newest in /usr/lib/postgresql.
# The login `postgres` needs no password; every other login needs one.
set -euo pipefail
command=${1:?usage: postgres-server.sh create|stop|crash|start|destroy STATE_FILE}
state_file=${2:?usage: postgres-server.sh create|stop|crash|start|destroy STATE_FILE}

servers_label="PostgreSQL tests"
# shellcheck source=server-lib.sh
source "$(dirname "$0")/server-lib.sh"
as_owner() { as_server_user "$@"; }

folder() { sed -n 's/^host=//p' "$state_file" 2>/dev/null || true; }

pg_ctl_of() { echo "$(cat "$(folder)/bindir")/pg_ctl"; }

start_server() {
  local dir
  dir=$(folder)
  as_owner "$(pg_ctl_of)" start --wait --timeout=60 --silent -D "$dir/data" -l "$dir/server.log" \
    -o "-c listen_addresses='' -c unix_socket_directories='$dir' -c max_connections=$(cat "$dir/max_connections")" ||
    { cat "$dir/server.log" >&2; exit 1; }
}

stop_server() {
  local dir
  dir=$(folder)
  [ -n "$dir" ] && [ -f "$dir/data/postmaster.pid" ] || return 0
  as_owner "$(pg_ctl_of)" stop --wait --timeout=60 --silent -D "$dir/data" -m "${1:-fast}"
}

destroy() {
  local dir
  dir=$(folder)
  stop_server || true
  [ -n "$dir" ] && rm -rf "$dir"
  rm -f "$state_file"
}

create() {
  # A cluster left behind by an interrupted run goes first.
  destroy
  local bindir dir
  bindir=$(find_bindir)
  [ -n "$bindir" ] || unavailable "no initdb (PostgreSQL server binaries) in ${SHOP_POSTGRES_BINDIR:-pg_config --bindir or /usr/lib/postgresql/*/bin}"
  require_server_user
  dir=$(mktemp -d "${TMPDIR:-/tmp}/shop-pg.XXXXXX")
  echo "host=$dir" >"$state_file"
  echo "$bindir" >"$dir/bindir"
  [[ ${SHOP_POSTGRES_MAX_CONNECTIONS:-300} =~ ^[0-9]+$ ]] ||
    { echo "postgres-server.sh: SHOP_POSTGRES_MAX_CONNECTIONS is no number" >&2; exit 2; }
  echo "${SHOP_POSTGRES_MAX_CONNECTIONS:-300}" >"$dir/max_connections"
  [ "$(id -u)" -ne 0 ] || chown postgres: "$dir"
  as_owner "$bindir/initdb" --pgdata="$dir/data" --username=postgres --encoding=UTF8 --no-locale \
    --auth-local=trust --auth-host=reject --no-sync >"$dir/initdb.log" 2>&1 ||
    { cat "$dir/initdb.log" >&2; exit 1; }
  as_owner tee "$dir/data/pg_hba.conf" >/dev/null <<'END'
local all postgres trust
local all all scram-sha-256
END
  start_server
}

case $command in
  create) create ;;
  stop) stop_server ;;
  crash) stop_server immediate ;;
  start) start_server ;;
  destroy) destroy ;;
  *) echo "postgres-server.sh: unknown command $command" >&2; exit 2 ;;
esac
