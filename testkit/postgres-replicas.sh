#!/usr/bin/env bash
# A throwaway primary PostgreSQL server and its synchronous standby, for the
# failover tests and the benchmark: two clusters in a fresh temporary folder,
# the standby made from the primary with pg_basebackup -R, streaming from it,
# and named in the primary's synchronous_standby_names, with
# synchronous_commit = on, so that a commit returns only once both servers
# have it. Each server listens on a Unix socket in a folder of its own
# (FOLDER/primary, FOLDER/standby, port 5432) and, when it is given an
# address, on that address too, inside a network namespace. Run as the
# postgres system user when this runs as root.
#
# Usage: postgres-replicas.sh COMMAND STATE_FILE [SERVER [MODE]]
#   create            initdb the primary, start it, make the standby with
#                     pg_basebackup -R, start it and wait until it is the
#                     synchronous standby; STATE_FILE gets the line
#                       folder=FOLDER      (the servers' folder), or
#                       unavailable=REASON (no server binaries here; exit 77,
#                                           which CTest shows as skipped; with
#                                           CI=true exit 1)
#   stop SERVER MODE  stop primary or standby with pg_ctl's MODE (fast or
#                     immediate), keeping its cluster
#   start SERVER      start it again
#   promote SERVER    make the standby a primary (pg_ctl promote)
#   destroy           stop both and remove their folder and STATE_FILE
# With SHOP_REPLICA_PRIMARY_NETNS and SHOP_REPLICA_STANDBY_NETNS (network
# namespaces, made by the caller), SHOP_REPLICA_PRIMARY_ADDRESS,
# SHOP_REPLICA_STANDBY_ADDRESS and SHOP_REPLICA_NETWORK (their subnet, as
# 10.1.2.0/24), create runs each server in its namespace, listening on its
# address as well, and the standby streams from the primary over TCP; the
# login postgres is then trusted from that subnet. SHOP_POSTGRES_BINDIR names
# the folder of the server binaries, as for postgres-server.sh.
# The login postgres needs no password on the sockets; every other login needs
# one.
set -euo pipefail
usage="usage: postgres-replicas.sh create|stop|start|promote|destroy STATE_FILE [SERVER [MODE]]"
command=${1:?$usage}
state_file=${2:?$usage}
server=${3:-}
mode=${4:-fast}

servers_label="PostgreSQL failover tests"
# shellcheck source=server-lib.sh
source "$(dirname "$0")/server-lib.sh"

folder() { sed -n 's/^folder=//p' "$state_file" 2>/dev/null || true; }

# Runs a server program of `server`'s as the user that owns the clusters,
# inside the server's network namespace when it has one.
as_owner() {
  local dir namespace
  dir=$(folder)
  namespace=$(cat "$dir/$server.netns" 2>/dev/null || true)
  local prefix=()
  [ -z "$namespace" ] || prefix=(ip netns exec "$namespace")
  if [ "$(id -u)" -eq 0 ]; then
    "${prefix[@]}" "$(runuser_program)" -u postgres -- "$@"
  else
    "${prefix[@]}" "$@"
  fi
}

program() { echo "$(cat "$(folder)/bindir")/$1"; }

start_server() {
  local dir
  dir=$(folder)
  as_owner "$(program pg_ctl)" start --wait --timeout=60 --silent -D "$dir/$server/data" \
    -l "$dir/$server.log" -o "$(cat "$dir/$server.options")" ||
    { cat "$dir/$server.log" >&2; exit 1; }
}

stop_server() {
  local dir
  dir=$(folder)
  [ -n "$dir" ] && [ -f "$dir/$server/data/postmaster.pid" ] || return 0
  as_owner "$(program pg_ctl)" stop --wait --timeout=60 --silent -D "$dir/$server/data" -m "$mode"
}

promote_server() {
  as_owner "$(program pg_ctl)" promote --wait --timeout=60 --silent -D "$(folder)/$server/data"
}

destroy() {
  local dir
  dir=$(folder)
  mode=immediate
  for server in standby primary; do
    stop_server || true
  done
  [ -n "$dir" ] && rm -rf "$dir"
  rm -f "$state_file"
}

# The command-line settings of `server` ($1): its sockets, its address, and
# for the primary what makes its commits synchronous. The standby names no
# synchronous standby of its own, so that once promoted it takes orders
# alone instead of waiting for one that is not there.
write_options() {
  local dir=$1 name=$2 address=$3 options
  options="-c port=5432 -c unix_socket_directories='$dir/$name' -c max_connections=200"
  options+=" -c listen_addresses='$address'"
  if [ "$name" = primary ]; then
    options+=" -c wal_level=replica -c synchronous_commit=on"
    options+=" -c synchronous_standby_names='standby'"
  fi
  echo "$options" >"$dir/$name.options"
}

write_access() {
  local dir=$1
  {
    echo "local all postgres trust"
    echo "local replication postgres trust"
    echo "local all all scram-sha-256"
    if [ -n "${SHOP_REPLICA_NETWORK:-}" ]; then
      echo "host all postgres $SHOP_REPLICA_NETWORK trust"
      echo "host replication postgres $SHOP_REPLICA_NETWORK trust"
    fi
  } | as_owner tee "$dir/primary/data/pg_hba.conf" >/dev/null
}

make_primary() {
  local dir=$1
  server=primary
  as_owner "$(program initdb)" --pgdata="$dir/primary/data" --username=postgres --encoding=UTF8 \
    --no-locale --auth-local=trust --auth-host=reject --no-sync >"$dir/initdb.log" 2>&1 ||
    { cat "$dir/initdb.log" >&2; exit 1; }
  write_access "$dir"
  start_server
}

# pg_basebackup -R writes standby.signal and a primary_conninfo that names
# this connection's settings, application_name among them, which is the
# name that the primary's synchronous_standby_names gives.
make_standby() {
  local dir=$1 source="host=$dir/primary"
  [ -z "${SHOP_REPLICA_PRIMARY_ADDRESS:-}" ] || source="host=$SHOP_REPLICA_PRIMARY_ADDRESS"
  server=standby
  as_owner "$(program pg_basebackup)" -D "$dir/standby/data" -R -X stream -c fast \
    -d "$source port=5432 user=postgres application_name=standby" >"$dir/basebackup.log" 2>&1 ||
    { cat "$dir/basebackup.log" >&2; exit 1; }
  start_server
}

wait_until_synchronous() {
  local dir=$1 attempt state
  for attempt in $(seq 600); do
    state=$(server=primary as_owner "$(program psql)" -X -A -t -h "$dir/primary" -U postgres \
      -d postgres -c "SELECT sync_state FROM pg_stat_replication WHERE application_name = 'standby'" \
      2>/dev/null || true)
    [ "$state" = sync ] && return 0
    sleep 0.1
  done
  echo "postgres-replicas.sh: the standby never became synchronous" >&2
  cat "$dir/standby.log" >&2
  exit 1
}

create() {
  # Servers left behind by an interrupted run go first.
  destroy
  local bindir dir
  bindir=$(find_bindir pg_basebackup)
  [ -n "$bindir" ] || unavailable "no initdb and pg_basebackup (PostgreSQL server binaries) in ${SHOP_POSTGRES_BINDIR:-pg_config --bindir or /usr/lib/postgresql/*/bin}"
  require_server_user
  dir=$(mktemp -d "$(reachable_temporary_parent)/shop-replicas.XXXXXX")
  echo "folder=$dir" >"$state_file"
  echo "$bindir" >"$dir/bindir"
  mkdir "$dir/primary" "$dir/standby"
  echo "${SHOP_REPLICA_PRIMARY_NETNS:-}" >"$dir/primary.netns"
  echo "${SHOP_REPLICA_STANDBY_NETNS:-}" >"$dir/standby.netns"
  write_options "$dir" primary "${SHOP_REPLICA_PRIMARY_ADDRESS:-}"
  write_options "$dir" standby "${SHOP_REPLICA_STANDBY_ADDRESS:-}"
  [ "$(id -u)" -ne 0 ] || chown -R postgres: "$dir"
  chmod 700 "$dir/primary" "$dir/standby"
  make_primary "$dir"
  make_standby "$dir"
  wait_until_synchronous "$dir"
}

check_server() {
  case $server in
    primary | standby) ;;
    *) echo "postgres-replicas.sh: $command needs primary or standby" >&2; exit 2 ;;
  esac
}

case $command in
  create) create ;;
  stop) check_server; stop_server ;;
  start) check_server; start_server ;;
  promote) check_server; promote_server ;;
  destroy) destroy ;;
  *) echo "postgres-replicas.sh: unknown command $command" >&2; exit 2 ;;
esac
