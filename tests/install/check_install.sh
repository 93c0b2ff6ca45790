#!/usr/bin/env bash
# Installs the build into a scratch prefix with `cmake --install` and checks what a desktop
# needs: the program, the desktop entry and the metainfo (both passing their validators),
# and the icon in the hicolor theme at every size the bundle provides.
#   check_install.sh BUILD_DIR APP_ID PROGRAM VERSION SIZE...
set -euo pipefail
build=$1 app_id=$2 program=$3 version=$4
shift 4
sizes=("$@")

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

# The installed tree as a whole: the metainfo's launchable names a desktop entry that is
# there, and that entry's icon is found.
appstreamcli validate-tree --no-net "$prefix" || fail "appstreamcli validate-tree rejects $prefix"

if [ "$failures" -ne 0 ]; then
  echo "installed files:" >&2
  (cd "$prefix" && find . -type f | sort) >&2
  exit 1
fi
echo "installed and validated: $(cd "$prefix" && find . -type f | wc -l) files"
