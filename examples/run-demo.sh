#!/usr/bin/env bash
# Runs the demo against a fresh data directory under the build folder.
set -euo pipefail
build=${1:-build/release}
data="$build/demo-data"
rm -rf "$data"
mkdir -p "$data"
cat > "$data/folio.ini" <<INI
[Folio]
Directory=$(cd "$data" && pwd)
UserName=CN=Demo User/O=Example
INI
echo "Data directory: $data"
FOLIO_INI="$(cd "$data" && pwd)/folio.ini" "$build/examples/kvdemo"
