#!/usr/bin/env bash
# Builds the Debian package with cpack, checks it with lintian, installs it with apt-get, runs the
# installed program's --version and removes the package again. Needs root (CI runs as root).
# Usage: package_test.sh <build folder>
set -euo pipefail
build=$1
package=zef-download-manager

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: installing a package needs root; run as root (as CI does) to test the package"
  exit 77
fi
for tool in cpack lintian apt-get dpkg-shlibdeps; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/deps.sh installs it)"
    exit 77
  fi
done

# One package test at a time on this machine: they install and remove the same package.
exec 9>/tmp/zef-package-test.lock
flock 9
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
  echo "SKIP: $package is already installed here; the test would replace and remove it"
  exit 77
fi

work=$(mktemp -d)
cleanup() {
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "installed"; then
    apt-get remove -y --purge -o DPkg::Lock::Timeout=600 "$package" >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"
  fail "cpack could not build the package"
}
deb=$(ls "$work"/${package}_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for library in libgtk-3-0 libcurl4 libc6; do
  [[ "$depends" == *"$library"* ]] || fail "Depends lacks $library (shlibdeps): $depends"
done

lintian --fail-on error "$deb" || fail "lintian reports errors"

DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=600 "$deb" \
  >"$work/install.log" 2>&1 || {
  cat "$work/install.log"
  fail "apt-get could not install the package"
}
version=$(/usr/bin/zef-download-manager --version) || fail "the installed program failed on --version"
[ "$version" = "zef-download-manager $(dpkg-deb -f "$deb" Version)" ] || fail "unexpected version line: $version"
dpkg -L "$package" | grep -qx /usr/share/applications/example.quorvel.ZefDownloadManager.desktop ||
  fail "the package lacks its desktop entry"

apt-get remove -y --purge -o DPkg::Lock::Timeout=600 "$package" >"$work/remove.log" 2>&1 || {
  cat "$work/remove.log"
  fail "apt-get could not remove the package"
}
[ ! -e /usr/bin/zef-download-manager ] || fail "the program is still there after removal"
! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "installed" || fail "the package is still installed"
echo "PASS: $(basename "$deb") built, passed lintian, installed, ran --version and was removed"
