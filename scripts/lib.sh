# Shared by the scripts in this folder: installing what the build needs,
# configuring and building both architectures, and a throwaway Wine prefix.
# Meant to be sourced.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD64=$ROOT/build/x86_64
BUILD32=$ROOT/build/i686
WINE64=/usr/lib/wine/wine64

PACKAGES=(g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine64 xvfb xauth x11-apps
          imagemagick googletest cmake ninja-build g++ python3 iproute2 osslsigncode openssl
          clang libclang-rt-14-dev)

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
}

# configure_and_build ARCH [cmake args...]: ARCH is x86_64 or i686.
configure_and_build() {
  local arch=$1; shift
  local dir=$ROOT/build/$arch
  log "Building the $arch stub and tests in ${dir#$ROOT/}"
  cmake --preset "mingw-$arch" -S "$ROOT" -Wno-dev "$@" >/dev/null
  cmake --build "$dir" --parallel "$(nproc)"
}

# Makes a fresh Wine prefix under $1 for this run only; Mono and Gecko installs
# are switched off and HOME is kept inside the run's folder.
make_wine_prefix() {
  local run_dir=$1
  export HOME=$run_dir/home
  export WINEPREFIX=$run_dir/prefix
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEARCH=win64
  mkdir -p "$HOME"
  "$WINE64" wineboot --init >/dev/null 2>&1 || true
  # One Wine virtual desktop for all programs of the run: without a window
  # manager, Wine waits about 2 s each time a window closes; on a virtual
  # desktop it does not (a box run takes about 0.4 s instead of 6 s).
  "$WINE64" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1 || true
  "$WINE64" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f \
    >/dev/null 2>&1 || true
  /usr/bin/wineserver -w 2>/dev/null || true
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

stop_wine() {
  [ -n "${WINEPREFIX:-}" ] && /usr/bin/wineserver -k 2>/dev/null || true
}
