#!/usr/bin/env bash
# Runs the README's package commands, exactly as they stand in its Install section, in a fresh copy of
# the source tree (what a clone holds: the tracked files and the new ones not ignored), the way a new
# user would; then checks the package with lintian, runs the installed program's --version, removes
# the package again and tries the README's other way, CMake's install rules, into a staging folder.
# Needs root (CI runs as root). Usage: package_test.sh <source folder>
set -euo pipefail
source_dir=$(cd "$1" && pwd)
package=zef-download-manager

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: installing a package needs root; run as root (as CI does) to test the package"
  exit 77
fi
for tool in git cpack lintian apt-get dpkg-shlibdeps; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/deps.sh installs it)"
    exit 77
  fi
done
if ! git -C "$source_dir" rev-parse --show-toplevel >/dev/null 2>&1; then
  echo "SKIP: $source_dir is not a git checkout, so there is no clone to copy"
  exit 77
fi

fail() {
  echo "FAIL: $*"
  exit 1
}

# The commands of the first code block after "## Install", one a line.
mapfile -t commands < <(awk '/^## Install/ { section = 1; next }
                              section && /^## / { exit }
                              section && /^```/ { if (inside) exit; inside = 1; next }
                              inside && NF { print }' "$source_dir/README.md")
[ ${#commands[@]} -ge 4 ] || fail "no command block in the README's Install section"
deb_command=$(printf '%s\n' "${commands[@]}" | grep -E '^apt-get install \./build/.*\.deb$') ||
  fail "the README's Install section installs no ./build/*.deb with apt-get"
deb_name=${deb_command#apt-get install ./build/}

# One package test at a time on this machine: they install and remove the same package.
exec 9>/tmp/zef-package-test.lock
flock 9
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
  echo "SKIP: $package is already installed here; the test would replace and remove it"
  exit 77
fi

work=$(mktemp -d /tmp/zef-package-test-XXXXXX)
cleanup() {
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "installed"; then
    apt-get remove -y --purge -o DPkg::Lock::Timeout=600 "$package" >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# A fresh tree: no build folder, nothing generated, only what a clone of these files would hold.
clone=$work/clone
mkdir "$clone"
(cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
  tar --null -T - -cf -) | tar -xf - -C "$clone"

# apt-get as the README writes it, without a terminal to answer it and waiting for others' installs.
cat >"$work/apt.conf" <<'CONF'
APT::Get::Assume-Yes "true";
DPkg::Lock::Timeout "600";
CONF
export APT_CONFIG=$work/apt.conf DEBIAN_FRONTEND=noninteractive
# The compiler cache, where there is one, only saves time: the commands stay as written.
if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR=$work CCACHE_NOHASHDIR=1
fi

for command in "${commands[@]}"; do
  echo "+ $command"
  (cd "$clone" && bash -euo pipefail -c "$command") </dev/null >"$work/step.log" 2>&1 || {
    tail -n 40 "$work/step.log"
    fail "the README's command failed in a fresh clone: $command"
  }
  # The build is warning-free in every configuration, the README's Release one included.
  if grep -q 'warning:' "$work/step.log"; then
    grep -B2 -A8 'warning:' "$work/step.log" | head -n 60
    fail "the README's command printed compiler warnings: $command"
  fi
done

deb=$clone/build/$deb_name
depends=$(dpkg-deb -f "$deb" Depends)
for library in libgtk-3-0 libcurl4 libc6; do
  [[ "$depends" == *"$library"* ]] || fail "Depends lacks $library (shlibdeps): $depends"
done
lintian --fail-on error "$deb" || fail "lintian reports errors"

version=$(/usr/bin/zef-download-manager --version) || fail "the installed program failed on --version"
[ "$version" = "zef-download-manager $(dpkg-deb -f "$deb" Version)" ] || fail "unexpected version line: $version"
for file in /usr/share/applications/example.quorvel.ZefDownloadManager.desktop \
            /usr/share/man/man1/zef-download-manager.1.gz /usr/share/doc/zef-download-manager/changelog.gz; do
  dpkg -L "$package" | grep -qx "$file" || fail "the package lacks $file"
done

apt-get remove --purge "$package" >"$work/remove.log" 2>&1 || {
  cat "$work/remove.log"
  fail "apt-get could not remove the package"
}
[ ! -e /usr/bin/zef-download-manager ] || fail "the program is still there after removal"
! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "installed" || fail "the package is still installed"

# The README's other way, after the same build: CMake's install rules, here into a staging folder.
(cd "$clone" && DESTDIR="$work/stage" cmake --install build --prefix /usr/local) >"$work/install.log" 2>&1 || {
  tail -n 40 "$work/install.log"
  fail "cmake --install failed after the README's build"
}
for file in bin/zef-download-manager share/man/man1/zef-download-manager.1.gz; do
  [ -e "$work/stage/usr/local/$file" ] || fail "cmake --install did not install $file"
done
echo "PASS: the README's commands built $deb_name in a fresh clone; it passed lintian, installed, ran --version and was removed"
