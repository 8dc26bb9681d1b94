# Shared by the scripts in this folder: installing what the build needs,
# configuring and building both architectures, and a throwaway Wine prefix.
# Meant to be sourced.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD64=$ROOT/build/x86_64
BUILD32=$ROOT/build/i686
WINE64=/usr/lib/wine/wine64
# The 32-bit loader (Debian's wine32:i386): the product is a 32-bit program.
WINE32=/usr/lib/wine/wine

PACKAGES=(g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine64 xvfb xauth x11-apps
          imagemagick googletest cmake ninja-build g++ python3 iproute2 osslsigncode openssl
          clang libclang-rt-14-dev)
# The fonts of the prefixes (see prefix_fonts): Wine's own (Marlett), DejaVu
# for Latin, Greek and Cyrillic, and one font each for Thai, Japanese, Korean
# and Chinese.
PACKAGES+=(fonts-wine fonts-dejavu-core fonts-tlwg-loma-ttf fonts-ipafont-gothic
           fonts-unfonts-core fonts-wqy-microhei)
# OCR, to read the boxes back in every language of the string table
# (tests/e2e/box_ocr.py): tesseract and the trained data of each language.
PACKAGES+=(tesseract-ocr)
for _ocr in ces dan deu ell eng spa fin fra ita jpn kor nld nor pol rus swe tha tur chi-tra \
            por chi-sim; do
  PACKAGES+=("tesseract-ocr-$_ocr")
done
unset _ocr

log() { printf '\n== %s\n' "$*"; }

# Installs the Debian packages that are missing. Runs as root, non-interactively.
ensure_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    log "Installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
  ensure_wine32
}

# Installs Debian's 32-bit Wine (the i386 architecture and wine32:i386) when it
# is missing, then makes sure this machine can run 32-bit programs at all: the
# product is one, so without that its tests cannot run and the scripts stop
# here, saying why, rather than test only the 64-bit build.
ensure_wine32() {
  if ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q 'install ok installed'; then
    log "Installing Debian's 32-bit Wine (wine32:i386)"
    export DEBIAN_FRONTEND=noninteractive
    dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends wine32:i386 >/dev/null
  fi
  if ! "$WINE32" --version >/dev/null 2>&1; then
    echo "This machine cannot run 32-bit programs ($WINE32 --version fails; the kernel" >&2
    echo "needs IA-32 emulation). The stub is a 32-bit Windows program: its tests need" >&2
    echo "32-bit Wine, so they cannot run here." >&2
    exit 1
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
  "$WINE" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1 || true
  "$WINE" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f \
    >/dev/null 2>&1 || true
  # A program that crashes must end, not wait in Wine's crash dialog for a
  # click that never comes (a test run would hang until its time-out).
  "$WINE" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
    >/dev/null 2>&1 || true
  prefix_fonts
  /usr/bin/wineserver -w 2>/dev/null || true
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
