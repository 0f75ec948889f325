#!/usr/bin/env bash
# Checks of the desktop integration. Usage: check-packaging.sh CHECK BUILD_DIR SOURCE_DIR
#   install   cmake --install into a temporary prefix lays down every file
#   deb       the .deb builds, lists every file and depends on the Qt libraries
#   rule      the udev rule parses (udevadm verify where there is one) and matches the unit
#   metadata  the desktop entry and the AppStream metainfo validate
#   manpage   trimdeck(1) and trimdeckctl(1) render without a warning and name under SEE ALSO
#             only pages a reader has; trimdeckctl(1) documents every command (each word
#             of profile and autoswitch), option, setting, curve, load item and exit status
#   service   the per-game switcher's user unit runs trimdeckctl autoswitch, restarts it when
#             it fails, starts with the user's session and passes systemd-analyze verify
set -euo pipefail
check=$1 build=$2 src=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Shell patterns: the manual page may be compressed.
expected=(
  bin/trimdeck
  bin/trimdeck-demo
  bin/trimdeckctl
  'share/man/man1/trimdeck.1*'
  'share/man/man1/trimdeckctl.1*'
  share/bash-completion/completions/trimdeckctl
  lib/udev/rules.d/70-trimdeck.rules
  share/applications/org.trimdeck.Trimdeck.desktop
  share/icons/hicolor/256x256/apps/org.trimdeck.Trimdeck.png
  share/metainfo/org.trimdeck.Trimdeck.metainfo.xml
  share/doc/trimdeck/copyright
  lib/systemd/user/trimdeck-autoswitch.service
)
fail() { echo "FAIL: $*" >&2; exit 1; }
# The basic regular expression matching what shell pattern $1 matches (only * is used).
pattern_regex() { sed 's/[.[\\^$]/\\&/g; s/\*/.*/g' <<<"$1"; }
# The text of manual page $1, or $1.gz, as it was written.
page_text() { if [ "${1%.gz}" != "$1" ]; then gzip -dc "$1"; else cat "$1"; fi; }

case $check in
install)
  cmake --install "$build" --prefix "$tmp/usr" >/dev/null
  for f in "${expected[@]}"; do
    found=$(compgen -G "$tmp/usr/$f" | head -n1) || true
    [ -f "$found" ] || fail "cmake --install did not lay down $f"
  done
  for f in trimdeck trimdeckctl; do [ -x "$tmp/usr/bin/$f" ] || fail "bin/$f is not executable"; done
  page=$(compgen -G "$tmp/usr/share/man/man1/trimdeckctl.1*" | head -n1)
  page_text "$page" | cmp -s - "$src/packaging/trimdeckctl.1" ||
    fail "the installed ${page#"$tmp/usr/"} is not packaging/trimdeckctl.1"
  cmp -s "$tmp/usr/share/bash-completion/completions/trimdeckctl" \
    "$src/packaging/trimdeckctl.bash-completion" ||
    fail "the installed completion is not packaging/trimdeckctl.bash-completion"
  cmp -s "$tmp/usr/lib/systemd/user/trimdeck-autoswitch.service" \
    "$src/packaging/trimdeck-autoswitch.service" ||
    fail "the installed user unit is not packaging/trimdeck-autoswitch.service"
  ;;
deb)
  (cd "$tmp" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" >/dev/null)
  deb=$(ls "$tmp"/out/trimdeck_*.deb 2>/dev/null | head -n1)
  [ -n "$deb" ] || fail "cpack made no .deb"
  listing=$(dpkg-deb -c "$deb")
  for f in "${expected[@]}"; do
    grep -q " \./usr/$(pattern_regex "$f")\$" <<<"$listing" || fail "the .deb does not hold /usr/$f"
  done
  depends=$(dpkg-deb -f "$deb" Depends)
  grep -q 'libqt6widgets6' <<<"$depends" || fail "Depends lacks the Qt libraries: $depends"
  grep -q 'libudev1' <<<"$depends" || fail "Depends lacks libudev: $depends"
  grep -q 'fonts-liberation2' <<<"$depends" || fail "Depends lacks the layout's font: $depends"
  [ "$(dpkg-deb -f "$deb" Package)" = trimdeck ] || fail "package name"
  ;;
rule)
  rule="$src/packaging/70-trimdeck.rules"
  number=$(basename "$rule" | cut -d- -f1)
  [ "$number" -lt 73 ] || fail "the rule must sort before the seat rules (73): $number"
  if command -v udevadm >/dev/null && udevadm verify --help >/dev/null 2>&1; then
    udevadm verify "$rule" || fail "udevadm verify"
  fi
  lines=$(grep -v '^\s*#' "$rule" | grep -v '^\s*$')
  [ "$(wc -l <<<"$lines")" -eq 1 ] || fail "one rule expected"
  for key in 'SUBSYSTEM=="hidraw"' 'ATTRS{idVendor}=="03eb"' 'ATTRS{idProduct}=="5a17"' 'TAG+="uaccess"'; do
    grep -qF "$key" <<<"$lines" || fail "the rule lacks $key"
  done
  # Every key is KEY==value, KEY+=value or KEY=value with a quoted value, comma separated.
  tr ',' '\n' <<<"$lines" | sed 's/^ *//; s/ *$//' | while read -r item; do
    [[ $item =~ ^[A-Z]+(\{[A-Za-z_]+\})?(==|!=|\+=|=)\"[^\"]*\"$ ]] || fail "malformed key: $item"
  done
  ;;
metadata)
  appstreamcli validate --no-net "$src/packaging/org.trimdeck.Trimdeck.metainfo.xml"
  desktop-file-validate "$src/packaging/org.trimdeck.Trimdeck.desktop"
  ;;
manpage)
  page="$src/packaging/trimdeckctl.1"
  command -v groff >/dev/null || fail "groff is missing (scripts/install-deps installs it)"
  for p in "$src/packaging/trimdeck.1" "$page"; do
    warnings=$(groff -man -Tutf8 -ww -z "$p" 2>&1)
    [ -z "$warnings" ] || fail "groff warns about ${p##*/}: $warnings"
    if command -v man >/dev/null; then
      warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=all -l "$p" 2>&1 >/dev/null)
      [ -z "$warnings" ] || fail "man warns about ${p##*/}: $warnings"
    fi
    # SEE ALSO names the package's own pages and those of systemd, which runs the switcher's
    # user service: pages a reader of this one has.
    see=$(awk '/^\.SH SEE ALSO/ { on = 1; next } /^\.SH/ { on = 0 } on && /^\.BR/ { print $2 $3 }' "$p" |
      tr -d ',')
    for ref in $see; do
      case $ref in
      trimdeck\(1\) | trimdeckctl\(1\) | systemctl\(1\) | journalctl\(1\)) ;;
      *) fail "${p##*/} names $ref under SEE ALSO, a page that may not be installed" ;;
      esac
    done
  done
  # The page as a reader sees it at 80 columns, plain text.
  text=$(LC_ALL=C groff -man -Tascii -P-cbou -rLL=78n "$page" 2>/dev/null)
  flat=$(tr -s ' \n' '  ' <<<"$text")
  # The body of section $1 (its header alone on a line, the next header ends it).
  section() { awk -v s="$1" '/^[A-Z]/ { on = ($0 == s); next } on' <<<"$text"; }
  for s in NAME SYNOPSIS DESCRIPTION OPTIONS COMMANDS SETTINGS 'PROFILES AND PER-GAME SWITCHING' \
    'JSON OUTPUT' 'EXIT STATUS' EXAMPLES FILES 'SEE ALSO'; do
    grep -qx "$s" <<<"$text" || fail "trimdeckctl.1 has no section $s"
  done
  commands=$(section COMMANDS)
  for c in list show watch set calibrate reset reload store save load flash profile autoswitch; do
    grep -qE "^ {7}$c( |\$)" <<<"$commands" || fail "COMMANDS does not describe $c"
    grep -qE "^ *trimdeckctl \[options\] $c( |\$)" <<<"$(section SYNOPSIS)" ||
      fail "SYNOPSIS lacks $c"
  done
  # Each word of profile and autoswitch, and the switcher itself, has its own entry.
  for c in 'profile list' 'profile show' 'profile save' 'profile apply' 'profile delete' \
    'profile rename' 'autoswitch list' 'autoswitch add' 'autoswitch remove' \
    'autoswitch default' 'autoswitch [--period'; do
    grep -qE "^ {7}$(pattern_regex "$c")( |\$)" <<<"$commands" ||
      fail "COMMANDS does not describe $c"
  done
  for o in --unit --json --demo --help -h --version --trace --trace=all --rate --count --verify \
    --only --yes -y --force --store --pattern --serial --period --proc; do
    grep -qwF -- "$o" <<<"$flat" || fail "trimdeckctl.1 does not mention $o"
  done
  for o in --unit --json '--demo[=n]' --help --version '--trace[=all]'; do
    grep -qE -- "^ {7}(-h, )?$(pattern_regex "$o")( |\$)" <<<"$(section OPTIONS)" ||
      fail "OPTIONS does not describe $o"
  done
  settings=$(section SETTINGS | tr -s ' \n' '  ')
  for s in 'start-deadzone p' 'end-deadzone p' 'max-force p' 'output-limit p' 'curve linear' \
    'curve exponential e' 'curve one-point value offset' 'curve multi-point v1,v2,...,v9' \
    '0 to 100 in steps of 0.01' '0 to 100 in steps of 0.1' '-32 to 32 in steps of 0.1' \
    '-49 to 49 in steps of 0.1' 'nine values'; do
    grep -qF -- "$s" <<<"$settings" || fail "SETTINGS lacks \"$s\""
  done
  for i in clutch.start clutch.end clutch.curve brake.start brake.end brake.limit brake.curve \
    throttle.start throttle.end throttle.curve; do
    grep -qwF "$i" <<<"$commands" || fail "load --only item $i is not described"
  done
  for s in 0 1 2 3; do
    grep -qE "^ {7}$s( |\$)" <<<"$(section 'EXIT STATUS')" || fail "EXIT STATUS lacks $s"
  done
  for s in '70-trimdeck.rules' 'udevadm control --reload-rules' '/dev/virtual/hidraw0' \
    '002A, 002B' 'trimdeckctl: message' 'trimdeck(1)' '"no_access"' '"max_force"' \
    '"mismatches"' '"build_date"' '"type":"multi-point"' '"type":"unknown"' \
    'trimdeckctl flash fw.bin --yes' '"folder"' '"valid":false' '"profile":"GT3"' '"rules"' \
    '"default":"Road"' '<autoswitch version="1">' '<default profile="Road"/>' \
    'seen in acc)' '(default: no rule matches)' 'trimdeck/profiles' 'trimdeck/autoswitch.xml' \
    'systemctl --user enable --now trimdeck-autoswitch.service' \
    'journalctl --user -u trimdeck-autoswitch'; do
    grep -qF -- "$s" <<<"$flat" || fail "trimdeckctl.1 lacks \"$s\""
  done
  ;;
service)
  unit="$src/packaging/trimdeck-autoswitch.service"
  # Section of each KEY=value line, as "[Section] KEY=value".
  keys=$(awk '/^\[/ { section = $0; next } /^[A-Za-z]+=/ { print section " " $0 }' "$unit")
  for key in '[Unit] Description=' '[Service] ExecStart=/usr/bin/trimdeckctl autoswitch' \
    '[Service] Restart=on-failure' '[Install] WantedBy=default.target'; do
    grep -q "^$(pattern_regex "$key")" <<<"$keys" || fail "the user unit lacks $key"
  done
  if command -v systemd-analyze >/dev/null; then
    # The unit as it is, but for the command: a stand-in, since the check runs before the
    # package is installed. Warnings ("Unknown key ..., ignoring") fail it too.
    mkdir -p "$tmp/bin"
    printf '#!/bin/sh\n' > "$tmp/bin/trimdeckctl"
    chmod +x "$tmp/bin/trimdeckctl"
    sed "s|^ExecStart=/usr/bin/trimdeckctl |ExecStart=$tmp/bin/trimdeckctl |" "$unit" \
      > "$tmp/trimdeck-autoswitch.service"
    said=$(systemd-analyze verify --man=no --generators=no "$tmp/trimdeck-autoswitch.service" 2>&1) ||
      fail "systemd-analyze verify: $said"
    [ -z "$said" ] || fail "systemd-analyze verify warns: $said"
  fi
  ;;
*)
  fail "unknown check $check"
  ;;
esac
echo "ok: $check"
