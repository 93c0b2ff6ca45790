#!/usr/bin/env bash
# Checks a built Debian package of Tolvenar: its control fields (a section that is not
# games, the library dependencies read from the program), the files Debian wants beside the
# program (copyright, changelog, manual page), every file owned by root, and the program
# stripped and hardened. scripts/package runs it on the package it makes.
#   check_package.sh PACKAGE.deb
set -euo pipefail
deb=$1
here=$(dirname "$0")

failures=0
fail() {
  echo "FAIL: $deb: $*" >&2
  failures=$((failures + 1))
}

name=$(dpkg-deb -f "$deb" Package)
section=$(dpkg-deb -f "$deb" Section)
case $section in
  "" | games | */games) fail "section '$section': the package holds no game" ;;
esac
[ -n "$(dpkg-deb -f "$deb" Depends)" ] || fail "no library dependencies"

contents=$(dpkg-deb -c "$deb")
for path in "usr/bin/$name" "usr/share/doc/$name/copyright" "usr/share/doc/$name/changelog.gz" \
  "usr/share/man/man1/$name.1.gz"; do
  grep -qE "[[:space:]]\./$path\$" <<<"$contents" || fail "no /$path"
done
not_root=$(awk '$2 != "root/root" {print $6}' <<<"$contents")
[ -z "$not_root" ] || fail "files not owned by root: $not_root"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch"
program=$scratch/usr/bin/$name
if [ -f "$program" ]; then
  sections=$(readelf -SW "$program")
  if grep -qE '\.symtab|\.debug_|\.comment' <<<"$sections"; then fail "the program is not stripped"; fi
  "$here/check_hardening.sh" "$program" >/dev/null || fail "the program is not hardened"
fi

[ "$failures" -eq 0 ] || exit 1
echo "package checked: $deb"
