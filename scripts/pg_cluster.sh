#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the tests: listening only on a Unix
# socket in a temporary folder (no TCP port), trusted local connections,
# removed when stopped. As root its programs run as the postgres user.
#
#   eval "$(bash scripts/pg_cluster.sh start)"   # sets VUR_PG_FOLDER and VUR_PG_CONNINFO
#   bash scripts/pg_cluster.sh stop "$VUR_PG_FOLDER"
set -euo pipefail

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
[ -n "$bindir" ] || { echo "pg_cluster: PostgreSQL server programs not found" >&2; exit 1; }

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

case "${1:-}" in
  start)
    folder=$(mktemp -d /tmp/vur-pg.XXXXXX)
    chmod 755 "$folder"
    mkdir "$folder/data" "$folder/socket"
    [ "$(id -u)" -eq 0 ] && chown postgres:postgres "$folder/data" "$folder/socket"
    user=$([ "$(id -u)" -eq 0 ] && echo postgres || id -un)
    as_owner "$bindir/initdb" -D "$folder/data" -A trust -U "$user" -E UTF8 --no-locale >"$folder/initdb.log" 2>&1 ||
      { cat "$folder/initdb.log" >&2; exit 1; }
    # Members of vur_password_users sign in with a password (the tests of a
    # password refused); everyone else is trusted.
    as_owner sed -i '0,/^local/s//local all +vur_password_users scram-sha-256\nlocal/' "$folder/data/pg_hba.conf"
    as_owner "$bindir/pg_ctl" -D "$folder/data" -l "$folder/data/server.log" -w -t 60 \
      -o "-c listen_addresses='' -k $folder/socket -c fsync=off -c max_connections=60" start >/dev/null ||
      { cat "$folder/data/server.log" >&2; exit 1; }
    as_owner "$bindir/psql" -h "$folder/socket" -U "$user" -d postgres -qc \
      "CREATE ROLE vur_password_users NOLOGIN" >/dev/null
    echo "export VUR_PG_FOLDER=$folder"
    echo "export VUR_PG_CONNINFO='host=$folder/socket user=$user dbname=postgres'"
    ;;
  stop)
    folder=${2:?folder}
    as_owner "$bindir/pg_ctl" -D "$folder/data" -m immediate -w stop >/dev/null 2>&1 || true
    rm -rf "$folder"
    ;;
  *)
    echo "usage: pg_cluster.sh start | stop FOLDER" >&2
    exit 2
    ;;
esac
