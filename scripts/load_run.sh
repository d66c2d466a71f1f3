#!/usr/bin/env bash
# The load run: ten workstations printing the report of 999 properties of
# 100 units at once from one server, each a QUOTAREP of its own in a
# terminal of its own (tmux), the server reached through the delaying proxy
# 1 ms away each way, while one `vurdata import --sync` changes every unit.
# Every report printed must be one state of the data, the one before the
# import or the one after it, byte for byte; the times are printed.
#
#   bash scripts/load_run.sh [BIN_FOLDER] [DELAY_MS] [WORKSTATIONS]
#
# BIN_FOLDER holds QUOTAREP, vurdata and delay_proxy (build/release/bin by
# default). With VUR_PG_CONNINFO unset, a throwaway cluster is started and
# stopped. Not part of the tests: it takes a minute or two and the machine.
set -euo pipefail
cd "$(dirname "$0")/.."

bin=$(realpath "${1:-build/release/bin}")
delay=${2:-1}
stations=${3:-10}
for p in QUOTAREP vurdata delay_proxy; do
  [ -x "$bin/$p" ] || { echo "load_run: $bin/$p is missing (build the release preset)" >&2; exit 2; }
done
command -v tmux >/dev/null || { echo "load_run: tmux is missing" >&2; exit 2; }

work=$(mktemp -d /tmp/vur-load.XXXXXX)
schema="vur_load_$$"
started_cluster=""
proxy_pid=""
cleanup() {
  for ((i = 0; i <= stations; i++)); do tmux -L "vurload$$_$i" kill-server 2>/dev/null || true; done
  [ -n "$proxy_pid" ] && kill "$proxy_pid" 2>/dev/null || true
  [ -n "${VUR_PG_CONNINFO:-}" ] && psql "$VUR_PG_CONNINFO" -qc "DROP SCHEMA IF EXISTS $schema CASCADE" \
    >/dev/null 2>&1 || true
  [ -n "$started_cluster" ] && bash scripts/pg_cluster.sh stop "$VUR_PG_FOLDER"
  rm -rf "$work"
}
trap cleanup EXIT
if [ -z "${VUR_PG_CONNINFO:-}" ]; then
  eval "$(bash scripts/pg_cluster.sh start)"
  started_cluster=1
fi
now_ms() { date +%s%3N; }

root="$work/inst/"
echo "Making the sample on the server (999 properties of 100 units)..."
"$bin/vurdata" init "$root" --server "$VUR_PG_CONNINFO" --schema "$schema" >/dev/null
"$bin/vurdata" sample "$root" --properties 999 --units 100 --seed 7 >/dev/null

# The administrator's view of the installation: the same data, reached over
# the server's own socket, for the import (a sync writes a record at a time,
# a round trip each: over the link it would take minutes by itself).
cp -r "$root" "$work/admin"

# The proxy, and the workstations' setting through it.
socket=$(sed -n 's/.*host=\([^ ]*\).*/\1/p' <<<"$VUR_PG_CONNINFO")/.s.PGSQL.5432
coproc PROXY { "$bin/delay_proxy" --to "$socket" --delay-ms "$delay" --seconds 1800; }
proxy_pid=$PROXY_PID
read -r _ port <&"${PROXY[0]}"
through="$VUR_PG_CONNINFO host=127.0.0.1 hostaddr=127.0.0.1 port=$port sslmode=disable gssencmode=disable"
sed -i "s|^Servidor=.*|Servidor=$through\r|" "$root/Orvo.ini"

# A print program that keeps each report it is handed.
mkdir -p "$work/keep"
cat >"$work/keep/VURPRINT" <<'EOF'
#!/bin/sh
work="${VURTMP%/}/"
n=1
while [ -e "${work}copy-$n.tmp" ]; do n=$((n+1)); done
cp "${work}vurprint.tmp" "${work}copy-$n.part" && mv "${work}copy-$n.part" "${work}copy-$n.tmp"
EOF
chmod 755 "$work/keep/VURPRINT"

# The state after the import: the group G coefficient of every unit of the
# first 50 properties changed (5,000 records written in one transaction).
"$bin/vurdata" export "$work/admin/" PropietH "$work/before.csv" --separator , --decimal-point >/dev/null
awk -F, 'NR == 1 { print; next } $1 <= 50 { sub(/,[^,]*$/, ",7"); print }' "$work/before.csv" \
  >"$work/after.csv"

# A terminal per workstation, the form on show with 1 to 999 typed, waiting
# for the confirmation.
start_station() {
  local i=$1 folder="$work/T$1/"
  mkdir -p "$folder"
  cp "$root/TMP/Sessio.ini" "$root/TMP/OrvoTerm.ini" "$folder"
  tmux -L "vurload$$_$i" new-session -d -x 80 -y 25 \
    "env TERM=tmux-256color VURROOT=$root VURTMP=$folder VUREXE=$work/keep/ $bin/QUOTAREP"
}
screen() { tmux -L "vurload$$_$1" capture-pane -p -t 0; }
wait_for() {  # station, text
  for _ in $(seq 600); do screen "$1" | grep -q "$2" && return 0; sleep 0.05; done
  echo "load_run: station $1 never showed \"$2\"" >&2; screen "$1" >&2; return 1
}
wait_gone() {  # station, text
  for _ in $(seq 600); do screen "$1" | grep -q "$2" || return 0; sleep 0.05; done
  echo "load_run: station $1 still shows \"$2\"" >&2; return 1
}
select_all() {
  local i=$1
  wait_for "$i" "Des de la finca"
  for code in 1 999; do
    tmux -L "vurload$$_$i" send-keys BSpace BSpace BSpace "$code" Enter
  done
  wait_for "$i" "Confirmeu la impressi"
}

# The state before the import, printed once alone.
start_station 0
select_all 0
tmux -L "vurload$$_0" send-keys Enter
for _ in $(seq 1200); do [ -e "$work/T0/copy-1.tmp" ] && break; sleep 0.05; done
[ -e "$work/T0/copy-1.tmp" ] || { echo "load_run: the first report never came" >&2; exit 1; }
cp "$work/T0/copy-1.tmp" "$work/state-before"

for ((i = 1; i <= stations; i++)); do start_station "$i"; done
for ((i = 1; i <= stations; i++)); do select_all "$i"; done

echo "Printing on $stations workstations at once, the server $delay ms away each way, while the import runs..."
# Each workstation prints, and prints again as soon as its report is out,
# until it has printed one report begun after the import ended. Its reports'
# times go to times.N, one line each.
drive() {
  local i=$1 n=0 begun
  while :; do
    n=$((n + 1))
    wait_for "$i" "Confirmeu la impressi" || return 1
    local last=""
    [ -e "$work/import.status" ] && last=1
    begun=$(now_ms)
    tmux -L "vurload$$_$i" send-keys Enter
    for _ in $(seq 30000); do [ -e "$work/T$i/copy-$n.tmp" ] && break; sleep 0.02; done
    [ -e "$work/T$i/copy-$n.tmp" ] || return 1
    echo "$n $(($(now_ms) - begun))" >>"$work/times.$i"
    [ -n "$last" ] && return 0
    # The form again, its values kept: through its fields to the confirmation
    # (keys typed before the form waits for them would be dropped).
    wait_gone "$i" "Confirmeu la impressi" || return 1
    for _ in 1 2 3 4 5; do
      wait_for "$i" "Des de la finca: 1" || return 1
      sleep 0.3
      tmux -L "vurload$$_$i" send-keys Enter Enter
      for _ in $(seq 100); do screen "$i" | grep -q "Confirmeu la impressi" && break; sleep 0.05; done
      screen "$i" | grep -q "Confirmeu la impressi" && break
    done
  done
}
import_begun=$(now_ms)
drivers=()
for ((i = 1; i <= stations; i++)); do
  drive "$i" &
  drivers+=($!)
done
( "$bin/vurdata" import "$work/admin/" PropietH "$work/after.csv" --sync >"$work/import.log" 2>&1
  echo $? >"$work/import.part" && mv "$work/import.part" "$work/import.status" ) &
import_job=$!
wait "$import_job"
import_ended=$(now_ms)
[ "$(cat "$work/import.status")" = 0 ] ||
  { echo "load_run: the import failed:" >&2; cat "$work/import.log" >&2; exit 1; }
for pid in "${drivers[@]}"; do wait "$pid" || true; done  # every workstation's last report

# The state after the import, printed once alone.
tmux -L "vurload$$_0" send-keys Enter Enter Enter
for _ in $(seq 1200); do [ -e "$work/T0/copy-2.tmp" ] && break; sleep 0.05; done
cp "$work/T0/copy-2.tmp" "$work/state-after"
cmp -s "$work/state-before" "$work/state-after" && { echo "load_run: the import changed nothing" >&2; exit 1; }

failures=0
declare -A states
for ((i = 1; i <= stations; i++)); do
  line="" times=""
  while read -r n ms; do
    times+=" $ms"
    copy="$work/T$i/copy-$n.tmp"
    if cmp -s "$copy" "$work/state-before"; then
      line+=" before"
      states[before]=$((${states[before]:-0} + 1))
    elif cmp -s "$copy" "$work/state-after"; then
      line+=" after"
      states[after]=$((${states[after]:-0} + 1))
    else
      line+=" NEITHER"
      failures=$((failures + 1))
    fi
  done <"$work/times.$i"
  [ -n "$line" ] || { line=" none"; failures=$((failures + 1)); }
  printf 'workstation %2d: reports in ms:%s; states:%s\n' "$i" "$times" "$line"
done
printf 'import --sync of 5,000 units: %d ms\n' $((import_ended - import_begun))
printf 'reports of the state before the import: %d, after it: %d\n' "${states[before]:-0}" \
  "${states[after]:-0}"
((failures == 0)) || { echo "load_run: $failures report(s) not of one state"; exit 1; }
echo "load_run: every report printed one state of the data"
