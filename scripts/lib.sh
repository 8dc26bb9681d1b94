# Shared by the scripts in this folder: installing what the build needs,
# configuring and building both architectures, and a throwaway Wine prefix.
# Meant to be sourced.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD64=$ROOT/build/x86_64
BUILD32=$ROOT/build/i686
WINE64=/usr/lib/wine/wine64
# The 32-bit loader (Debian's wine32:i386): the product is a 32-bit program.
WINE32=/usr/lib/wine/wine

# What every script needs to build: the compilers of both architectures, the
# build tools, the test framework's sources, the signing tools (the test trees
# sign and tag copies of the stub) and clang with its sanitizer runtime for the
# fuzzers, which run on the build machine.
BUILD_PACKAGES=(g++-mingw-w64-i686 g++-mingw-w64-x86-64 googletest cmake ninja-build g++ python3
                osslsigncode openssl clang libclang-rt-14-dev git)
# What running the programs under Wine needs on top: Wine, a display, the
# screenshots' tools, network namespaces for the end-to-end tests, the fonts
# of the prefixes (see prefix_fonts): Wine's own (Marlett), DejaVu for Latin,
# Greek and Cyrillic, and one font each for Thai, Japanese, Korean and
# Chinese; and OCR, to read the boxes back in every language of the string
# table (tests/e2e/box_ocr.py): tesseract and the trained data of each
# language.
WINE_PACKAGES=(wine wine64 xvfb xauth x11-apps imagemagick iproute2
               fonts-wine fonts-dejavu-core fonts-tlwg-loma-ttf fonts-ipafont-gothic
               fonts-unfonts-core fonts-wqy-microhei tesseract-ocr)
for _ocr in ces dan deu ell eng spa fin fra ita jpn kor nld nor pol rus swe tha tur chi-tra \
            por chi-sim; do
  WINE_PACKAGES+=("tesseract-ocr-$_ocr")
done
unset _ocr

log() { printf '\n== %s\n' "$*"; }

# install_missing PACKAGE...: installs the Debian packages of the list that are
# missing. Runs as root, non-interactively.
install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    log "Installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

# For the scripts that only build, or run programs of the build machine (the
# size report, the reproducible build, the fuzzers): no Wine at all.
ensure_build_packages() {
  install_missing "${BUILD_PACKAGES[@]}"
}

# For the scripts that run the programs under Wine (the tests, the demo, the
# screenshots, the bench): what they build with, Wine and its helpers, and
# then the one decision of which build carries the behaviour on this machine
# (choose_wine_build).
ensure_wine_packages() {
  install_missing "${BUILD_PACKAGES[@]}" "${WINE_PACKAGES[@]}"
  choose_wine_build
}

# Which build runs under Wine here, decided once per run, by running the
# 32-bit loader, never by guessing from the kernel or the host:
# - where 32-bit programs run, the product: the i686 build under Debian's
#   32-bit Wine (wine32:i386, installed here when it is missing);
# - where they cannot (a host that refuses 32-bit user code: every i386
#   program fails with "Exec format error"), or where ZORVAN_NO_32BIT=1 asks
#   for it (to prove this path on a machine that has both), the x86_64 build
#   under wine64 carries every behavioural test in its place. The i686 build
#   is still built, and its checks that need no Wine still run.
# Exports ZORVAN_BEHAVIOUR_ARCH (i686 or x86_64) and ZORVAN_BEHAVIOUR_WHY, the
# reason in words. Fails when wine64 cannot run a program either.
choose_wine_build() {
  local why
  if [ "${ZORVAN_NO_32BIT:-0}" != 0 ]; then
    ZORVAN_BEHAVIOUR_ARCH=x86_64
    why="ZORVAN_NO_32BIT=$ZORVAN_NO_32BIT forces the fallback (32-bit Wine not tried)"
  else
    ensure_wine32_installed
    local out
    if out=$("$WINE32" --version 2>&1); then
      ZORVAN_BEHAVIOUR_ARCH=i686
      why="this machine runs 32-bit programs ($WINE32 --version: $out)"
    else
      ZORVAN_BEHAVIOUR_ARCH=x86_64
      why="this machine cannot run 32-bit programs ($WINE32 --version: $(printf '%s' "$out" | head -n 1))"
    fi
  fi
  if ! "$WINE64" --version >/dev/null 2>&1; then
    echo "Neither Wine runs a program here: $why, and $WINE64 --version fails too." >&2
    exit 1
  fi
  ZORVAN_BEHAVIOUR_WHY=$why
  export ZORVAN_BEHAVIOUR_ARCH ZORVAN_BEHAVIOUR_WHY
}

# Installs Debian's 32-bit Wine (the i386 architecture and wine32:i386) when it
# is missing. A machine whose package sources have no i386 packages ends up
# without it, which choose_wine_build then finds by running the loader.
ensure_wine32_installed() {
  dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q 'install ok installed' && return 0
  log "Installing Debian's 32-bit Wine (wine32:i386)"
  export DEBIAN_FRONTEND=noninteractive
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends wine32:i386 >/dev/null ||
    echo "Installing wine32:i386 failed; the 32-bit loader is tried anyway." >&2
}

# say_wine_build: one line that says which build carries the behaviour and why.
say_wine_build() {
  if [ "$ZORVAN_BEHAVIOUR_ARCH" = i686 ]; then
    log "The i686 build (the product) runs under 32-bit Wine: $ZORVAN_BEHAVIOUR_WHY"
  else
    log "The x86_64 build carries the behaviour under wine64 in the product's place: $ZORVAN_BEHAVIOUR_WHY"
  fi
}

# wine_prefix_kind ARCH: the kind of prefix (win32 or win64) whose programs
# are of ARCH.
wine_prefix_kind() {
  if [ "$1" = i686 ]; then echo win32; else echo win64; fi
}

# ctest_selection TREE BEHAVIOUR: the ctest arguments that choose the tests of
# build tree TREE (i686 or x86_64) when BEHAVIOUR is the architecture that
# carries the behaviour. Every test carries one of these labels (see
# tests/CMakeLists.txt):
#   native     runs on the build machine, no Wine (the product's static checks)
#   wine       runs under the tree's own Wine, in every tree that Wine runs
#   behaviour  the tree that carries the behaviour runs it (all end-to-end
#              cases, the OCR check), no other tree
#   second     a tree beside it runs it instead (a few end-to-end cases)
#   i686_only  exists for the i686 build alone (WOW64): with `behaviour`
# The tree that carries the behaviour runs all but `second`; the x86_64 tree
# beside the product runs all but `behaviour`; an i686 tree that Wine cannot
# run runs its `native` checks alone.
ctest_selection() {
  local tree=$1 behaviour=$2
  if [ "$tree" = "$behaviour" ]; then
    echo "-LE ^second$"
  elif [ "$tree" = i686 ]; then
    echo "-L ^native$"
  else
    echo "-LE ^behaviour$"
  fi
}

# wine_loader ARCH: the Wine loader for programs of ARCH (i686 or x86_64).
wine_loader() {
  case $1 in
    i686) echo "$WINE32" ;;
    x86_64) echo "$WINE64" ;;
    *) echo "unknown architecture $1" >&2; return 1 ;;
  esac
}

# configure_and_build ARCH [cmake args...]: ARCH is x86_64 or i686.
configure_and_build() {
  local arch=$1; shift
  local dir=$ROOT/build/$arch
  log "Building the $arch stub and tests in ${dir#$ROOT/}"
  cmake --preset "mingw-$arch" -S "$ROOT" -Wno-dev "$@" >/dev/null
  cmake --build "$dir" --parallel "$(nproc)"
}

# make_wine_prefix DIR [win64|win32]: makes a fresh Wine prefix in DIR for
# this run only (64-bit by default; win32 for a 32-bit Windows, where the i686
# programs run without WOW64 and where Wine can report Windows XP), and
# exports WINEPREFIX and WINE (the loader for the prefix's own programs). Mono and Gecko installs are switched off and HOME is kept inside
# the run's folder. Several prefixes may live side by side; the last one made
# is the current one (use_wine_prefix switches).
WINE_PREFIXES=()
make_wine_prefix() {
  local dir=$1 arch=${2:-win64}
  export HOME=${HOME_FOR_WINE:-$(dirname "$dir")/home}
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$HOME" "$dir"
  use_wine_prefix "$dir" "$arch"
  WINE_PREFIXES+=("$dir")
  WINEARCH=$arch "$WINE" wineboot --init >/dev/null 2>&1 || true
  # One Wine virtual desktop for all programs of the run: without a window
  # manager, Wine waits about 2 s each time a window closes; on a virtual
  # desktop it does not (a box run takes about 0.4 s instead of 6 s).
  prefix_reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f
  prefix_reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f
  # A program that crashes must end, not wait in Wine's crash dialog for a
  # click that never comes (a test run would hang until its time-out).
  prefix_reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f
  prefix_fonts
  /usr/bin/wineserver -w 2>/dev/null || true
}

# prefix_reg ARGS...: `reg ARGS` in the current prefix, which must succeed.
# Wine's loader now and then fails to start reg.exe at all ("ShellExecuteEx
# failed: Internal error"): up to three attempts, each failure's output shown.
prefix_reg() {
  local attempt out
  for attempt in 1 2 3; do
    out=$("$WINE" reg "$@" 2>&1) && return 0
    printf 'reg %s failed (attempt %s): %s\n' "$*" "$attempt" "$out" >&2
    sleep 1
  done
  return 1
}

# The fonts of the current prefix, for boxes that are readable in every
# language of the string table. Message boxes draw their text in the message
# font, "MS Shell Dlg", which Wine maps by the program's code page (from its
# LC_ALL): to Tahoma, or on a Japanese, Korean or Chinese system to "MS UI
# Gothic", "Gulim", "SimSun" or "PMingLiU". None of them is installed, and
# their FontLink\SystemLink entries name Windows' own font files, so Wine
# falls back, for the code page, to an installed font: DejaVu Sans for Latin,
# Greek and Cyrillic, Loma for Thai, IPAGothic, UnDotum and WenQuanYi Micro
# Hei for the East Asian ones (ensure_packages installs them). Where the font
# it settles on lacks the script, the box shows empty squares; the suite's
# OCR test reads every language's boxes back to catch that.
#
# Measured with Debian's Wine 8, each of these Windows-like set-ups made
# some languages' boxes empty squares, and none is used:
# - Wine's Tahoma in the prefix: it lacks Greek and Thai, and its links lead
#   to none of the installed fonts;
# - links of our own for Tahoma: Wine writes Tahoma's entry anew (after a run
#   of several languages it held Wine's own list again, while an entry for
#   Gulim kept ours), and an entry for a face that is not installed (Gulim)
#   makes Wine take that face for an installed one (Korean);
# - replacing the East Asian faces by name (Wine's Fonts\Replacements), with
#   or without the installed fonts copied under the Windows file names: the
#   fallback for Thai and Greek then lands on an East Asian font;
# - Tahoma replaced by DejaVu Sans, with Loma linked for Thai: Wine draws no
#   Thai from the link.
# Marlett, the symbols of the caption buttons, goes into the prefix's Fonts
# folder: Debian's Wine does not load it from /usr/share/wine/fonts.
prefix_fonts() {
  cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
}

# use_wine_prefix DIR ARCH: makes an existing prefix the current one. WINEARCH
# is left unset: it only matters when a prefix is made, and a 32-bit program
# run in the 64-bit prefix (WOW64) would refuse a WINEARCH of win32.
use_wine_prefix() {
  export WINEPREFIX=$1
  unset WINEARCH
  if [ "$2" = win32 ]; then WINE=$WINE32; else WINE=$WINE64; fi
  export WINE
}

# Starts Xvfb on a display number that is free now (Xvfb picks it itself) and
# exports DISPLAY for everything started after it, ctest included. stop_xvfb
# ends it; call it from the script's exit trap.
XVFB_PID=
start_xvfb() {
  local fd_file
  fd_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fd_file" >/dev/null 2>&1 &
  XVFB_PID=$!
  local i
  for i in $(seq 100); do
    [ -s "$fd_file" ] && break
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$fd_file" ]; then
    rm -f "$fd_file"
    echo "Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=":$(tr -dc '0-9' <"$fd_file")"
  rm -f "$fd_file"
}

stop_xvfb() {
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=
  fi
}

# Ends the Wine servers (and with them every program) of the prefixes made.
stop_wine() {
  local prefix
  for prefix in "${WINE_PREFIXES[@]}"; do
    WINEPREFIX=$prefix /usr/bin/wineserver -k 2>/dev/null || true
  done
}
