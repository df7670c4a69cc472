#!/usr/bin/env bash
# A throwaway PgBouncer in transaction pooling mode in front of a throwaway
# PostgreSQL server (postgres-server.sh): its configuration, socket, log and
# process id in a fresh temporary folder, listening on a Unix socket in that
# folder only (no TCP), run as the postgres system user when this runs as root
# (PgBouncer refuses to run as root).
#
# Usage: pgbouncer.sh COMMAND STATE_FILE [SERVER_SOCKET_FOLDER POOL_SIZE]
#   create   start a PgBouncer that hands every database of the server behind
#            SERVER_SOCKET_FOLDER to its clients through POOL_SIZE server
#            connections per database; STATE_FILE gets the line
#              host=FOLDER        (its socket folder; port 6432), or
#              unavailable=REASON (no pgbouncer here; exit 77; with CI=true
#                                  exit 1)
#   destroy  stop it and remove its folder and STATE_FILE
# The login `postgres` needs no password, as on the server behind it.
set -euo pipefail
command=${1:?usage: pgbouncer.sh create|destroy STATE_FILE [SERVER_SOCKET_FOLDER POOL_SIZE]}
state_file=${2:?usage: pgbouncer.sh create|destroy STATE_FILE [SERVER_SOCKET_FOLDER POOL_SIZE]}

servers_label="PgBouncer tests"
# shellcheck source=server-lib.sh
source "$(dirname "$0")/server-lib.sh"
as_owner() { as_server_user "$@"; }

folder() { sed -n 's/^host=//p' "$state_file" 2>/dev/null || true; }

destroy() {
  local dir pid
  dir=$(folder)
  if [ -n "$dir" ] && [ -f "$dir/pgbouncer.pid" ]; then
    pid=$(cat "$dir/pgbouncer.pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
  fi
  [ -n "$dir" ] && rm -rf "$dir"
  rm -f "$state_file"
}

create() {
  local server=${3:?the server socket folder} pool=${4:?the pool size} program dir
  [[ $pool =~ ^[0-9]+$ ]] || { echo "pgbouncer.sh: the pool size is no number" >&2; exit 2; }
  destroy
  program=$(command -v pgbouncer || true)
  [ -n "$program" ] || [ ! -x /usr/sbin/pgbouncer ] || program=/usr/sbin/pgbouncer
  [ -n "$program" ] || unavailable "no pgbouncer (Debian package pgbouncer)"
  require_server_user
  dir=$(mktemp -d "$(reachable_temporary_parent)/shop-pgbouncer.XXXXXX")
  echo "host=$dir" >"$state_file"
  echo '"postgres" ""' >"$dir/users.txt"
  cat >"$dir/pgbouncer.ini" <<END
[databases]
* = host=$server port=5432

[pgbouncer]
listen_port = 6432
unix_socket_dir = $dir
auth_type = trust
auth_file = $dir/users.txt
pool_mode = transaction
default_pool_size = $pool
max_db_connections = $pool
reserve_pool_size = 0
max_client_conn = 1000
logfile = $dir/pgbouncer.log
pidfile = $dir/pgbouncer.pid
END
  [ "$(id -u)" -ne 0 ] || chown -R postgres: "$dir"
  as_owner "$program" -q -d "$dir/pgbouncer.ini" || { cat "$dir/pgbouncer.log" >&2; exit 1; }
  for _ in $(seq 200); do
    [ -S "$dir/.s.PGSQL.6432" ] && return 0
    sleep 0.05
  done
  cat "$dir/pgbouncer.log" >&2
  echo "pgbouncer.sh: PgBouncer did not open its socket" >&2
  exit 1
}

case $command in
  create) create "$@" ;;
  destroy) destroy ;;
  *) echo "pgbouncer.sh: unknown command $command" >&2; exit 2 ;;
esac
