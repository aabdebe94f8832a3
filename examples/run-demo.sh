#!/usr/bin/env bash
# Runs the demos against a fresh data directory under the build folder:
#   1. kvdemo: the library's strings and status texts;
#   2. the locker add-in purging old documents, on a platform clock that runs
#      100 times faster than real time, so its five-minute cycle takes three
#      seconds.
# Usage: examples/run-demo.sh [build folder]   (default build/release)
set -euo pipefail

build=${1:-build/release}
data="$build/demo-data"
rm -rf "$data"
mkdir -p "$data"
data=$(cd "$data" && pwd)
rate=100

# Every program of the demo reads this file (FOLIO_INI). The clock anchor
# makes them all agree on the platform time.
cat > "$data/folio.ini" <<INI
[Folio]
Directory=$data
UserName=CN=Demo User/O=Example
LockerConfigDB=lockercfg.vdb
FolioClockRate=$rate
FolioClockAnchor=$(date +%s)
INI
export FOLIO_INI="$data/folio.ini"

heading() { printf '\n== %s\n' "$*"; }
step() { printf '\n-- %s\n' "$*"; }

heading "Demo 1: strings and statuses (kvdemo)"
echo "Data directory: $data"
echo
"$build/examples/kvdemo"

heading "Demo 2: the locker add-in"
cat <<TEXT
locker is a server task. Every 300 seconds it opens the configuration
database named by LockerConfigDB in folio.ini (here lockercfg.vdb), and from
each database that a configuration document names it deletes the documents
last modified more than five minutes before. Here the platform clock runs
$rate times faster than real time: five platform minutes pass in $((300 / rate)) seconds.
TEXT

step "The configuration every program of the demo reads (folio.ini)"
sed 's/^/  /' "$data/folio.ini"

step "Creating the databases through the library"
"$build/examples/lockerdemo" setup

log="$data/locker.log"
step "Starting locker (its first cycle comes one interval after start-up)"
# A background command of a script starts with SIGINT ignored, and so does
# everything a script started that way runs; SIGINT is how the server asks
# locker to stop, so locker gets the default action of SIGINT and SIGTERM back.
env --default-signal=INT,TERM "$build/locker/locker" >"$log" 2>&1 &
pid=$!
trap 'kill -9 "$pid" 2>/dev/null || true' EXIT

# Waits until locker has logged a line holding the text.
wait_for() {
    local deadline=$((SECONDS + 30))
    until grep -qF -- "$1" "$log"; do
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "locker ended unexpectedly:"
            cat "$log"
            exit 1
        fi
        if ((SECONDS >= deadline)); then
            echo "timed out waiting for locker to log: $1"
            cat "$log"
            exit 1
        fi
        sleep 0.1
    done
}
wait_for "Locker Server: Started"
# A second of real time is 100 platform seconds: documents added now are
# about three platform minutes old when the first cycle looks at them.
sleep 1

step "Adding fresh documents while locker waits (they are younger than five minutes)"
"$build/examples/lockerdemo" add-new

step "Waiting for the first cleaning cycle"
wait_for "from database [support.vdb]"

step "Stopping locker as the server does (SIGINT)"
kill -INT "$pid"
# locker ends once its current cycle is over; one that has not ended after
# 30 seconds is killed and the demo fails instead of waiting for ever.
deadline=$((SECONDS + 30))
while kill -0 "$pid" 2>/dev/null && ((SECONDS < deadline)); do
    sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
    kill -9 "$pid" 2>/dev/null || true
    echo "locker did not stop within 30 seconds of SIGINT and was killed:"
    cat "$log"
    exit 1
fi
status=0
wait "$pid" || status=$?
trap - EXIT
echo "locker ended with exit code $status"

step "What locker logged"
sed 's/^/  /' "$log"

step "Documents left"
"$build/examples/lockerdemo" show
