#!/usr/bin/env bash
# Checks of trimdeckctl's bash completion. Usage: check-completion.sh SOURCE_DIR
#
# Sources packaging/trimdeckctl.bash-completion in this non-interactive bash, alone and, where
# bash-completion is installed, after it; completes each command line of the table as
# readline hands it over (split at blanks and at '=', the cursor at the end) and compares
# COMPREPLY with the expected words, in any order. Each wrong case is one FAIL line; every
# word offered for the commands, options, settings and load items must be in trimdeckctl(1).
# The files sourced are named on the command line.
# shellcheck disable=SC1090,SC1091
set -uo pipefail
src=$1
completion="$src/packaging/trimdeckctl.bash-completion"
manpage="$src/packaging/trimdeckctl.1"
bash_completion=/usr/share/bash-completion/bash_completion
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A trimdeckctl that answers `list --json` as $FAKE_MODE says: two units, three simulated
# ones when given --demo=3, an error, text that is not JSON, or no answer for half a minute
# (then it leaves the file "outlived" beside itself: nothing should have waited that long).
mkdir -p "$tmp/bin" "$tmp/files/images"
cat >"$tmp/bin/trimdeckctl" <<'EOF'
#!/bin/sh
[ "$*" = "list --json" ] || [ "$*" = "--demo=3 list --json" ] || { echo "trimdeckctl: unexpected arguments: $*" >&2; exit 2; }
case ${FAKE_MODE:-units} in
units)
  case $1 in
  --demo=3) echo '{"units":[{"index":1,"path":"/dev/virtual/hidraw0","serial":"002A","build":18,"build_date":"2017-03-09"},{"index":2,"path":"/dev/virtual/hidraw1","serial":"002B","build":18,"build_date":"2017-03-09"},{"index":3,"path":"/dev/virtual/hidraw2","serial":"002C","build":18,"build_date":"2017-03-09"}],"no_access":[]}' ;;
  *) echo '{"units":[{"index":1,"path":"/dev/hidraw3","serial":"0A11","build":18,"build_date":null},{"index":2,"path":"/dev/hidraw4","serial":"0B22","build":17,"build_date":null}],"no_access":["/dev/hidraw5"]}' ;;
  esac ;;
fail) echo "trimdeckctl: no pedal unit is connected" >&2; exit 3 ;;
text) echo "1  /dev/hidraw3  0A11  18" ;;
hang) sleep 30; touch "${0%/*}/outlived" ;;
esac
EOF
chmod +x "$tmp/bin/trimdeckctl"
export PATH="$tmp/bin:$PATH"
touch "$tmp/files/fw.bin" "$tmp/files/FW2.BIN" "$tmp/files/notes.txt" \
  "$tmp/files/my settings.xml" "$tmp/files/images/19.bin"
# Profiles: three, beside files and a folder that are none; another under a home folder for
# when XDG_CONFIG_HOME is unset or relative.
profiles=$tmp/config/trimdeck/profiles
mkdir -p "$profiles/folder.xml" "$tmp/home/.config/trimdeck/profiles"
touch "$profiles/GT3.xml" "$profiles/Road.xml" "$profiles/My Profile.xml" \
  "$profiles/.hidden.xml" "$profiles/notes.txt" "$tmp/home/.config/trimdeck/profiles/Home.xml"
export XDG_CONFIG_HOME=$tmp/config HOME=$tmp/home

# Sets COMP_WORDS, COMP_CWORD, COMP_LINE and COMP_POINT as readline does for $1 with the
# cursor at its end: words split at blanks (a backslash escapes one), '=' a word of its own.
split_line() {
  local line=$1 word='' started='' c i
  COMP_WORDS=()
  for ((i = 0; i < ${#line}; i++)); do
    c=${line:i:1}
    case $c in
    \\) word+=$c${line:i+1:1} started=1 && ((i++)) ;;
    ' ') [[ $started ]] && COMP_WORDS+=("$word"); word='' started='' ;;
    =) [[ $started ]] && COMP_WORDS+=("$word"); COMP_WORDS+=("="); word='' started='' ;;
    *) word+=$c started=1 ;;
    esac
  done
  if [[ $started ]]; then
    COMP_WORDS+=("$word")
  elif [[ $line == *' ' ]]; then
    COMP_WORDS+=("")
  fi
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMP_LINE=$line COMP_POINT=${#line}
}

failures=0 mode='' offered_words=()
# check LINE WORD...: completing LINE offers exactly the WORDs, and prints nothing.
check() {
  local line=$1 w err same=1
  shift
  local -A count=()
  split_line "$line"
  COMPREPLY=()
  _trimdeckctl 2>"$tmp/stderr"
  err=$(<"$tmp/stderr")
  for w in "$@"; do count[x$w]=$((${count[x$w]:-0} + 1)); done
  for w in "${COMPREPLY[@]}"; do count[x$w]=$((${count[x$w]:-0} - 1)); done
  for w in "${count[@]}"; do ((w == 0)) || same=; done
  if [[ ! $same ]]; then
    local IFS=,
    echo "FAIL ($mode): '$line' offers [${COMPREPLY[*]}], expected [$*]"
    ((failures++))
  elif [[ $err ]]; then
    echo "FAIL ($mode): '$line' prints on stderr: $err"
    ((failures++))
  fi
}
# check_doc LINE WORD...: as check, and the WORDs are ones trimdeckctl(1) must document.
check_doc() {
  check "$@"
  shift
  offered_words+=("$@")
}

commands=(list show watch set calibrate reset reload store save load flash profile autoswitch)
global=(--unit --json --demo --demo-reset --help --version --trace)
pedals=(clutch brake throttle)
only_items=(clutch.start clutch.end clutch.curve brake.start brake.end brake.limit brake.curve
  throttle.start throttle.end throttle.curve)

run_cases() {
  cd "$tmp/files" || exit 1
  if ! complete -p trimdeckctl 2>/dev/null | grep -q -- '-F _trimdeckctl trimdeckctl$'; then
    echo "FAIL ($mode): sourcing the file does not register _trimdeckctl for trimdeckctl"
    ((failures++))
    return
  fi

  # Commands and options.
  check_doc 'trimdeckctl ' "${commands[@]}"
  check 'trimdeckctl s' save set show store
  check 'trimdeckctl re' reload reset
  check 'trimdeckctl p' profile
  check 'trimdeckctl a' autoswitch
  check 'trimdeckctl x'
  check_doc 'trimdeckctl --' "${global[@]}"
  check 'trimdeckctl --j' --json
  check 'trimdeckctl -' "${global[@]}" -h
  check 'trimdeckctl --json --' --unit --demo --demo-reset --help --version --trace
  check 'trimdeckctl --json ' "${commands[@]}"
  check 'trimdeckctl --unit 2 s' save set show store
  check 'trimdeckctl --demo=2 s' save set show store
  check 'trimdeckctl --demo=' 1 2 3 4 5 6 7 8
  check 'trimdeckctl --trace=' all
  check 'trimdeckctl --trace=a' all
  check 'trimdeckctl list --' "${global[@]}"
  check 'trimdeckctl reset ' --yes
  check_doc 'trimdeckctl reset --' "${global[@]}" --yes
  check 'trimdeckctl reset --yes '

  # set: the pedals, each pedal's settings, the curve types; no value is guessed.
  check 'trimdeckctl set ' "${pedals[@]}"
  check 'trimdeckctl set b' brake
  check_doc 'trimdeckctl set brake ' start-deadzone max-force output-limit curve
  check_doc 'trimdeckctl set clutch ' start-deadzone end-deadzone curve
  check 'trimdeckctl set throttle ' start-deadzone end-deadzone curve
  check 'trimdeckctl set throttle e' end-deadzone
  check 'trimdeckctl set brake e'
  check 'trimdeckctl set clutch m'
  check_doc 'trimdeckctl set clutch curve ' linear exponential one-point multi-point
  check 'trimdeckctl --json set throttle curve m' multi-point
  check 'trimdeckctl set --unit 002A brake curve e' exponential
  check 'trimdeckctl set brake max-force '
  check 'trimdeckctl set clutch curve exponential '
  check 'trimdeckctl set pedal '

  # show and calibrate.
  check 'trimdeckctl show ' "${pedals[@]}"
  check 'trimdeckctl show brake ' clutch throttle
  check 'trimdeckctl calibrate ' "${pedals[@]}"
  check_doc 'trimdeckctl calibrate throttle ' rest press
  check 'trimdeckctl calibrate brake ' rest
  check 'trimdeckctl calibrate brake p'
  check 'trimdeckctl calibrate throttle rest '

  # The commands' own options, and their values.
  check_doc 'trimdeckctl store --' "${global[@]}" --verify
  check 'trimdeckctl store ' --verify
  check 'trimdeckctl store --verify '
  check_doc 'trimdeckctl watch --' "${global[@]}" --rate --count
  check 'trimdeckctl watch ' --rate --count
  check 'trimdeckctl watch --rate '
  check 'trimdeckctl watch --rate 50 --c' --count
  check 'trimdeckctl watch --count=10 ' --rate
  check 'trimdeckctl flash fw.bin --y' --yes
  check 'trimdeckctl flash fw.bin ' --yes
  check_doc 'trimdeckctl load x.xml --' "${global[@]}" --only
  check 'trimdeckctl load x.xml ' --only
  check_doc 'trimdeckctl load x.xml --only ' "${only_items[@]}"
  check 'trimdeckctl load x.xml --only brake.' brake.start brake.end brake.limit brake.curve
  check 'trimdeckctl load x.xml --only=throttle.' throttle.start throttle.end throttle.curve
  check 'trimdeckctl load x.xml --only clutch.start,clutch.' \
    clutch.start,clutch.end clutch.start,clutch.curve
  check 'trimdeckctl load --only brake.limit,clutch.start,brake.' \
    brake.limit,clutch.start,brake.start brake.limit,clutch.start,brake.end \
    brake.limit,clutch.start,brake.curve

  # profile: its words, then the names of the profiles (not the other files of the folder);
  # no name is guessed for save or for rename's new name.
  check_doc 'trimdeckctl profile ' list show save apply delete rename
  check 'trimdeckctl profile s' save show
  check 'trimdeckctl profile list '
  check 'trimdeckctl profile show ' GT3 Road 'My Profile'
  check 'trimdeckctl profile apply R' Road
  check 'trimdeckctl profile delete My' 'My Profile'
  check 'trimdeckctl profile rename My\ P' 'My Profile'
  check "trimdeckctl profile show 'My" 'My Profile'
  check 'trimdeckctl --unit 2 profile show G' GT3
  check 'trimdeckctl profile show x'
  check 'trimdeckctl profile save '
  check_doc 'trimdeckctl profile save Road --' "${global[@]}" --force
  check 'trimdeckctl profile save Road ' --force
  check 'trimdeckctl profile save Road --force '
  check 'trimdeckctl profile rename GT3 '
  check 'trimdeckctl profile show GT3 '
  check 'trimdeckctl profile --' "${global[@]}"
  check 'trimdeckctl profile show GT3 --' "${global[@]}"
  check_doc 'trimdeckctl profile apply GT3 --' "${global[@]}" --store
  check 'trimdeckctl profile apply GT3 ' --store
  check 'trimdeckctl profile apply GT3 --s' --store
  check 'trimdeckctl profile apply GT3 --store '
  XDG_CONFIG_HOME='' check 'trimdeckctl profile show ' Home
  XDG_CONFIG_HOME=relative/folder check 'trimdeckctl profile apply ' Home
  XDG_CONFIG_HOME=$tmp/nothing check 'trimdeckctl profile show '
  shopt -s failglob
  check 'trimdeckctl profile show ' GT3 Road 'My Profile'
  XDG_CONFIG_HOME=$tmp/nothing check 'trimdeckctl profile show '
  shopt -u failglob

  # autoswitch: its words, the profiles of add and default, its options and theirs.
  check_doc 'trimdeckctl autoswitch ' list add remove default
  check 'trimdeckctl autoswitch d' default
  check 'trimdeckctl autoswitch list '
  check 'trimdeckctl autoswitch remove '
  check 'trimdeckctl autoswitch add '
  check 'trimdeckctl autoswitch add acc ' GT3 Road 'My Profile'
  check 'trimdeckctl autoswitch add --pattern *acc*.exe* R' Road
  check 'trimdeckctl autoswitch add --serial 0A11 acc M' 'My Profile'
  check 'trimdeckctl autoswitch add acc GT3 ' --pattern --serial
  check 'trimdeckctl autoswitch add --pattern acc GT3 ' --serial
  check_doc 'trimdeckctl autoswitch add --' "${global[@]}" --pattern --serial
  check 'trimdeckctl autoswitch add --pattern --' "${global[@]}" --serial
  check 'trimdeckctl autoswitch add acc GT3 --serial ' 0A11 0B22
  check 'trimdeckctl autoswitch add acc GT3 --serial=0b' 0B22
  check 'trimdeckctl --demo=3 autoswitch add --serial ' 002A 002B 002C
  check 'trimdeckctl autoswitch default ' GT3 Road 'My Profile'
  check 'trimdeckctl autoswitch default Road '
  check_doc 'trimdeckctl autoswitch --' "${global[@]}" --period --proc
  check 'trimdeckctl autoswitch list --' "${global[@]}"
  check 'trimdeckctl autoswitch --period '
  check 'trimdeckctl autoswitch --period 0.5 ' --proc
  check 'trimdeckctl autoswitch --proc ' images
  check 'trimdeckctl autoswitch --proc=im' images
  check 'trimdeckctl autoswitch --proc images/'
  check 'trimdeckctl autoswitch --proc images ' --period

  # File names: flash prefers images (any case) and folders, and takes any file otherwise.
  check 'trimdeckctl save ' FW2.BIN fw.bin images 'my settings.xml' notes.txt
  check 'trimdeckctl load my' 'my settings.xml'
  check 'trimdeckctl load my\ s' 'my settings.xml'
  check 'trimdeckctl load images/' images/19.bin
  check 'trimdeckctl flash ' FW2.BIN fw.bin images
  check 'trimdeckctl flash f' fw.bin
  check 'trimdeckctl flash n' notes.txt
  check 'trimdeckctl flash images/' images/19.bin
  check 'trimdeckctl flash fw.bin n'

  # --unit: the serials trimdeckctl lists (those of the simulated units with --demo), or
  # nothing when it fails, answers something else or does not answer.
  check 'trimdeckctl --unit ' 0A11 0B22
  check 'trimdeckctl --unit 0b' 0B22
  check 'trimdeckctl --unit=0' 0A11 0B22
  check 'trimdeckctl show --unit ' 0A11 0B22
  check 'trimdeckctl --demo=3 --unit ' 002A 002B 002C
  check "$tmp/bin/trimdeckctl --unit 0A" 0A11
  check "$tmp/missing/trimdeckctl --unit "
  FAKE_MODE=fail check 'trimdeckctl --unit '
  FAKE_MODE=text check 'trimdeckctl --unit '
  FAKE_MODE=hang check 'trimdeckctl --unit '
  if [[ -e $tmp/bin/outlived ]]; then
    echo "FAIL ($mode): completing --unit waited for a trimdeckctl that does not answer"
    ((failures++))
    rm -f "$tmp/bin/outlived"
  fi
}

mode=alone
(
  source "$completion" || exit 1
  if declare -F _init_completion >/dev/null; then
    echo "FAIL (alone): _init_completion is defined, the file was not sourced alone"
    ((failures++))
  fi
  run_cases
  # What the completion offers, the manual page documents.
  text=$(sed 's/\\-/-/g; s/\\f[BIRP]//g' "$manpage")
  for w in "${offered_words[@]}"; do
    grep -qwF -- "$w" <<<"$text" || { echo "FAIL: trimdeckctl.1 does not document $w"; ((failures++)); }
  done
  exit $((failures > 0))
) || failures=1

if [[ -r $bash_completion ]]; then
  mode=bash-completion
  (
    source "$bash_completion" || exit 1
    source "$completion" || exit 1
    run_cases
    exit $((failures > 0))
  ) || failures=1
else
  echo "note: $bash_completion is not installed; checked the completion sourced alone only"
fi

((failures == 0)) || exit 1
echo "ok: completion"
