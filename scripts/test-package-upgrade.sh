#!/usr/bin/env bash
# The package's version as apt sees it: a build of a later commit installs
# over an earlier build, and a shallow clone or a tarball of the same commit
# (no history, or no .git at all) gets the same version as a full clone.
# Builds and installs the package twice in a scratch clone of this tree's
# commit; run as root or with sudo (apt-get install), as .ci/run does.
#
#   scripts/test-package-upgrade.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tavi-package-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
failures=0
passed=0

fail() { echo "package: FAILED: $*" >&2; failures=$((failures + 1)); }
ok() { echo "package: $*"; passed=$((passed + 1)); }

# The version a configured build directory would give the package.
configured_version() {
    sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$1/CPackConfig.cmake"
}

# The .deb that `make package` leaves in a build directory.
build_package() {
    make -C "$1" --no-print-directory package PACKAGE_BUILD="$2" >"$scratch/make.log" 2>&1 ||
        { tail -30 "$scratch/make.log" >&2; return 1; }
    ls "$2"/*.deb
}

# Installs the .deb $1 as a sysop would (apt-get's options after it).
install_package() {
    local deb=$1
    shift
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "$@" "$deb" </dev/null >"$scratch/apt.log" 2>&1 ||
        { cat "$scratch/apt.log" >&2; return 1; }
}

installed_version() { dpkg-query -W -f='${Version}' tavi 2>/dev/null || true; }

commit=$(git -C "$top" rev-parse HEAD)
git clone -q "$top" "$scratch/src"
git -C "$scratch/src" checkout -q "$commit"

# A build of the commit, installed (over whatever build this machine has).
first=$(build_package "$scratch/src" "$scratch/src/build-package")
first_version=$(configured_version "$scratch/src/build-package")
install_package "$first" --allow-downgrades
[ "$(installed_version)" = "$first_version" ] && ok "installed $first_version" ||
    fail "installed $(installed_version), not $first_version"
[ "${first_version#1.01+git}" != "$first_version" ] || fail "version $first_version is not 1.01+git<time>"

# A later commit: a higher version, which installs over the first.
when=$(( $(git -C "$scratch/src" log -1 --format=%ct) + 3600 ))
GIT_AUTHOR_DATE="@$when" GIT_COMMITTER_DATE="@$when" git -C "$scratch/src" \
    -c user.name=Test -c user.email=test@localhost commit -q --allow-empty -m "A later commit"
second=$(build_package "$scratch/src" "$scratch/src/build-package")
second_version=$(configured_version "$scratch/src/build-package")
dpkg --compare-versions "$second_version" gt "$first_version" &&
    ok "$second_version is above $first_version" || fail "$second_version is not above $first_version"
install_package "$second"
[ "$(installed_version)" = "$second_version" ] && ok "installed $second_version over $first_version" ||
    fail "installed $(installed_version) after installing $second_version"
zcat /usr/share/doc/tavi/changelog.gz | head -1 | grep -qF "tavi ($second_version)" &&
    ok "the changelog's entry is $second_version" || fail "the changelog's entry is not $second_version"

# The first commit again, without its history and without git.
git clone -q --depth 1 "file://$scratch/src" "$scratch/shallow" 2>/dev/null
git -C "$scratch/shallow" fetch -q --depth 1 origin "$commit" 2>/dev/null
git -C "$scratch/shallow" checkout -q "$commit"
mkdir "$scratch/tarball"
git -C "$top" archive "$commit" | tar -x -C "$scratch/tarball"
for tree in shallow tarball; do
    cmake -S "$scratch/$tree" -B "$scratch/$tree/build-package" -G Ninja -DTAVI_TESTS=OFF \
        -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
    version=$(configured_version "$scratch/$tree/build-package")
    [ "$version" = "$first_version" ] && ok "a $tree tree is $version too" ||
        fail "a $tree tree is $version, not $first_version"
done

echo "package: $passed passed, $failures failed"
[ "$failures" -eq 0 ]
