# Shared by the scripts in this folder: installing what the build needs,
# configuring and building both architectures, and a throwaway Wine prefix.
# Meant to be sourced.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD64=$ROOT/build/x86_64
BUILD32=$ROOT/build/i686
WINE64=/usr/lib/wine/wine64

PACKAGES=(g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine64 xvfb xauth x11-apps
          imagemagick googletest cmake ninja-build g++ python3 iproute2 osslsigncode openssl)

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
  /usr/bin/wineserver -w 2>/dev/null || true
}

stop_wine() {
  [ -n "${WINEPREFIX:-}" ] && /usr/bin/wineserver -k 2>/dev/null || true
}
