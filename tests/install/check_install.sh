#!/usr/bin/env bash
# Installs the build into a scratch prefix with `cmake --install` and checks what a desktop
# needs: the program, the desktop entry and the metainfo (both passing their validators),
# and the icon in the hicolor theme at every size the bundle provides; and what Debian wants
# beside the program: its manual page, the machine-readable copyright file with the licence
# the metainfo states, and the changelog of this release.
#   check_install.sh BUILD_DIR APP_ID PROGRAM VERSION RELEASE_DATE SIZE...
set -euo pipefail
build=$1 app_id=$2 program=$3 version=$4 release_date=$5
shift 5
sizes=("$@")
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

bin=$prefix/bin/$program
desktop=$prefix/share/applications/$app_id.desktop
metainfo=$prefix/share/metainfo/$app_id.metainfo.xml

[ -x "$bin" ] || fail "no program at $bin"

if [ -f "$desktop" ]; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $desktop"
  # Keys of the main group (actions have an Exec and a Name of their own).
  key() { sed -n "/^\[Desktop Entry\]/,/^\[/s/^$1=//p" "$desktop"; }
  # The menu starts the program by its name, which the prefix's bin folder provides.
  [ "$(key Exec)" = "$program" ] || fail "Exec is '$(key Exec)', not '$program'"
  [ "$(key Icon)" = "$app_id" ] || fail "Icon is '$(key Icon)', not '$app_id'"
  [ "$(key StartupWMClass)" = "$app_id" ] || fail "StartupWMClass is not '$app_id'"
  for k in Name Categories Keywords; do
    [ -n "$(key "$k")" ] || fail "the desktop entry has no $k"
  done
else
  fail "no desktop entry at $desktop"
fi

if [ -f "$metainfo" ]; then
  appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli rejects $metainfo"
  grep -q "<id>$app_id</id>" "$metainfo" || fail "the metainfo's id is not $app_id"
  grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $app_id.desktop"
  grep -q "<release version=\"$version\"" "$metainfo" || fail "no release $version in the metainfo"
  for tag in name summary description project_license metadata_license content_rating; do
    grep -q "<$tag" "$metainfo" || fail "the metainfo has no <$tag>"
  done
else
  fail "no metainfo at $metainfo"
fi

for size in "${sizes[@]}"; do
  icon=$prefix/share/icons/hicolor/${size}x${size}/apps/$app_id.png
  if [ -f "$icon" ]; then
    actual=$(identify -format '%wx%h' "$icon")
    [ "$actual" = "${size}x${size}" ] || fail "$icon is $actual"
  else
    fail "no icon at $icon"
  fi
done

doc=$prefix/share/doc/$program
manual=$prefix/share/man/man1/$program.1.gz

# Compressed as Debian wants it: gzip at the best compression (XFL 2), with no file name
# (FLG bit 3) and no time stamp (MTIME 0), so that the same text gives the same bytes.
check_gzip_9n() {
  local header
  read -r -a header < <(od -An -tu1 -N9 "$1")
  [ "${header[0]} ${header[1]}" = "31 139" ] || { fail "$1 is not gzip"; return; }
  (((header[3] & 8) == 0)) || fail "$1 keeps a file name (gzip -n)"
  [ "${header[*]:4:4}" = "0 0 0 0" ] || fail "$1 keeps a time stamp (gzip -n)"
  [ "${header[8]}" = 2 ] || fail "$1 is not at the best compression (gzip -9)"
}

if [ -f "$doc/copyright" ]; then
  [ "$(head -n 1 "$doc/copyright")" = \
    'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ] ||
    fail "the copyright file is not in the machine-readable format"
  # The licence is said once in the build: the copyright file and the metainfo agree.
  license=$(sed -n 's:.*<project_license>\(.*\)</project_license>.*:\1:p' "$metainfo")
  [ -n "$license" ] && grep -qx "License: $license" "$doc/copyright" ||
    fail "the copyright file does not give the metainfo's licence '$license'"
  grep -qE '^Files: \*$' "$doc/copyright" || fail "the copyright file covers not every file"
else
  fail "no copyright file at $doc/copyright"
fi

if [ -f "$doc/changelog.gz" ]; then
  check_gzip_9n "$doc/changelog.gz"
  changelog=$(gzip -dc "$doc/changelog.gz")
  [ "$(dpkg-parsechangelog -l- -S Source <<<"$changelog")" = "$program" ] ||
    fail "the changelog is not $program's"
  [ "$(dpkg-parsechangelog -l- -S Version <<<"$changelog")" = "$version" ] ||
    fail "the changelog's latest entry is not version $version"
  date=$(dpkg-parsechangelog -l- -S Date <<<"$changelog")
  [ "$(date -u -d "$date" +%F)" = "$release_date" ] ||
    fail "the changelog's latest entry is dated $date, not $release_date"
else
  fail "no changelog at $doc/changelog.gz"
fi

if [ -f "$manual" ]; then
  check_gzip_9n "$manual"
  # Formatted the way lintian checks manual pages: any warning fails.
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
    man --warnings -E UTF-8 -l -Tutf8 -Z "$manual" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "the manual page formats with warnings: $warnings"
  page=$(gzip -dc "$manual")
  grep -q "^\.TH .*\"$program $version\"" <<<"$(head -n 1 <<<"$page")" ||
    fail "the manual page is not of $program $version"
  # It describes every option and environment variable the program reads (the ones only a
  # test build takes excepted).
  read_by_program=$(grep -rhoE 'getenv\("[A-Za-z_]+"\)|"--[a-z][a-z-]*"' "$source_dir/src" |
    sed -E 's/getenv\("(.*)"\)/\1/; s/"(--.*)"/\1/' | grep -v '^TOLVENAR_TEST_' | sort -u)
  for name in $read_by_program; do
    man_name=${name//-/\\-}
    grep -qwF -- "$man_name" <<<"$page" || fail "the manual page does not describe $name"
  done
else
  fail "no manual page at $manual"
fi

# The installed tree as a whole: the metainfo's launchable names a desktop entry that is
# there, and that entry's icon is found.
appstreamcli validate-tree --no-net "$prefix" || fail "appstreamcli validate-tree rejects $prefix"

if [ "$failures" -ne 0 ]; then
  echo "installed files:" >&2
  (cd "$prefix" && find . -type f | sort) >&2
  exit 1
fi
echo "installed and validated: $(cd "$prefix" && find . -type f | wc -l) files"
