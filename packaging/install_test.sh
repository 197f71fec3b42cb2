#!/usr/bin/env bash
# Installs the build into a staging folder and checks what lands there: exactly the expected files, a
# valid desktop entry and AppStream data, theme icons at their sizes, and the manual page.
# Usage: install_test.sh <build folder>
set -euo pipefail
build=$1
app_id=example.quorvel.ZefDownloadManager
for tool in desktop-file-validate appstreamcli identify; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/deps.sh installs it)"
    exit 77
  fi
done

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null

sizes=(16 22 24 32 48 64 128 256)
expected=(
  /usr/bin/zef-download-manager
  /usr/share/applications/$app_id.desktop
  /usr/share/metainfo/$app_id.metainfo.xml
  /usr/share/man/man1/zef-download-manager.1.gz
  /usr/share/doc/zef-download-manager/copyright
  /usr/share/doc/zef-download-manager/changelog.gz
)
for size in "${sizes[@]}"; do expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"); done

actual=$(cd "$stage" && find . ! -type d | sed 's|^\.||' | sort)
if ! diff -u <(printf '%s\n' "${expected[@]}" | sort) <(printf '%s\n' "$actual"); then
  echo "FAIL: the installed files differ from the expected list (- expected, + installed)"
  exit 1
fi

fail() {
  echo "FAIL: $*"
  exit 1
}
[ -x "$stage/usr/bin/zef-download-manager" ] || fail "the program is not executable"
"$stage/usr/bin/zef-download-manager" --version | grep -qx "zef-download-manager [0-9.]*" ||
  fail "the installed program does not give its version"

desktop="$stage/usr/share/applications/$app_id.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"
for line in "Exec=zef-download-manager" "Icon=$app_id" "StartupWMClass=$app_id" "Categories=Network;FileTransfer;"; do
  grep -qx "$line" "$desktop" || fail "the desktop entry lacks $line"
done
grep -q "^Name=" "$desktop" && grep -q "^Comment=" "$desktop" || fail "the desktop entry lacks Name or Comment"

appstreamcli validate --no-net "$stage/usr/share/metainfo/$app_id.metainfo.xml" ||
  fail "appstreamcli rejects the metainfo"

for size in "${sizes[@]}"; do
  got=$(identify -format '%wx%h' "$stage/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png")
  [ "$got" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $got"
done

zcat "$stage/usr/share/man/man1/zef-download-manager.1.gz" | grep -q '^\.TH ZEF-DOWNLOAD-MANAGER 1 ' ||
  fail "the manual page is not a section 1 page"
echo "PASS: ${#expected[@]} files installed and valid"
