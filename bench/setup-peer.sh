#!/usr/bin/env bash
# Installs the peer plug-in that bench_peer compares against (Debian's lsp-plugins-lv2), only when
# missing. The comparison alone needs it: neither the plug-in's build nor its tests do.
set -euo pipefail

package=lsp-plugins-lv2

if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    exit 0
fi

echo "Installing: $package"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "$package"
