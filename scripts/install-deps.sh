#!/usr/bin/env bash
# Installs the Debian packages that building and testing the door need, when
# they are missing. Runs apt-get as root (or through sudo); no input needed.
#
#   scripts/install-deps.sh [--test | --package | --bench | --screenshots]
set -euo pipefail
packages=(g++ cmake ninja-build make pkg-config libgtest-dev libvterm-dev)
if [ "${1:-}" = "--test" ]; then
    # The fuzz targets' compiler, the browser that checks the sysop tool's web
    # page, the FTN mailer and tosser that the InterBBS tests run a loopback
    # network of, socat and systemd's socket activator, which the telnet
    # tests of the README and docs/host.md run; zip and unzip, crashmail's
    # packer for the bundles that hubs send; and bindfs, a FUSE file system
    # that cannot swap names, which the wall lock's tests mount.
    packages+=(clang libclang-rt-14-dev strace chromium binkd crashmail zip unzip socat systemd bindfs fuse3)
fi
# make package, and the CI's lintian and run of the installed package.
if [ "${1:-}" = "--test" ] || [ "${1:-}" = "--package" ]; then
    packages+=(dpkg-dev python3 lintian git)
fi
# make bench: system calls counted, the driver in Python, and the tosser the
# InterBBS import is measured against.
if [ "${1:-}" = "--bench" ]; then
    packages+=(strace python3 crashmail)
fi
# scripts/screenshots.sh: CP437 ANSI rendered to PNG.
if [ "${1:-}" = "--screenshots" ]; then
    packages+=(ansilove python3)
fi
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
# sudo clears the environment: the front-end is set on apt-get's own
# command line, so that debconf asks nothing either way.
apt=($sudo env DEBIAN_FRONTEND=noninteractive apt-get)
# Installing binkd would start its stock service on every interface: no
# service may start while the packages go in (a policy-rc.d that refuses,
# removed afterwards; one the machine already has is left alone).
policy=/usr/sbin/policy-rc.d
if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
    $sudo chmod 755 "$policy"
    trap '$sudo rm -f "$policy"' EXIT
fi
"${apt[@]}" update -qq </dev/null
"${apt[@]}" install -y -qq "${missing[@]}" </dev/null
# binkd's package also enables its service for the next boot (systemd's
# unit, the SysV links, inetd where one is installed), with Debian's stock
# configuration on every interface. The tests run their own binkd on
# 127.0.0.1; the one this script installed is left disabled, so that
# nothing starts by itself (update-rc.d disables systemd's unit through
# systemctl where there is one, else the SysV links). A binkd that was here
# before is not touched.
if [[ " ${missing[*]} " == *" binkd "* ]]; then
    $sudo update-rc.d binkd disable >/dev/null 2>&1 || true
    if [ -x /usr/sbin/update-inetd ]; then
        $sudo update-inetd --disable binkp >/dev/null 2>&1 || true
    fi
fi
