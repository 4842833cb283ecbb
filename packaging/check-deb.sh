#!/usr/bin/env bash
# Builds the Debian package from BUILD_DIR (default build/), checks it with
# lintian (an error fails), installs it, runs the installed program (the
# refusal of two paths, and a real window on a virtual X server through the
# entry tests), then removes it again.
set -euo pipefail
TAMBERLO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$TAMBERLO_ROOT/tools/setup.sh"
build=${1:-$TAMBERLO_ROOT/build}
tamberlo_install_packages lintian
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

cd "$build"
rm -f tamberlo_*.deb
cpack -G DEB >/dev/null
deb=$(ls tamberlo_*.deb)
echo "Built $deb, depending on: $(dpkg-deb -f "$deb" Depends)"
echo "Recommending: $(dpkg-deb -f "$deb" Recommends)"
# Every tag down to the pedantic ones is shown; only an error fails.
lintian_status=0
report=$(lintian --fail-on error --display-info --pedantic "$deb" 2>&1) || lintian_status=$?
report=$(grep -v 'running with root privileges' <<<"$report" || true)
echo "lintian on $deb:"
echo "${report:-  no tags}"
if [ "$lintian_status" -ne 0 ]; then
    echo "lintian found errors in $deb" >&2
    exit 1
fi
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "./$deb" >/dev/null
trap 'DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get remove -y -qq tamberlo >/dev/null' EXIT

installed=$(command -v tamberlo)
desktop=/usr/share/applications/org.tamberlo.Tamberlo.desktop
if ! grep -qx "Exec=$installed %f" "$desktop"; then
    echo "$desktop does not start $installed: $(grep '^Exec=' "$desktop")" >&2
    exit 1
fi
status=0
output=$(QT_QPA_PLATFORM=offscreen "$installed" one two) || status=$?
if [ "$status" -ne 1 ] || [ "$output" != "At most one path to watch per app instance!" ]; then
    echo "installed $installed answered two paths with status $status and: $output" >&2
    exit 1
fi
TAMBERLO_EXECUTABLE=$installed QT_QPA_PLATFORM=offscreen tests/tst_entry
echo "The installed package works."
