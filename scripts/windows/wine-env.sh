# Sourced by the Windows scripts: a private Wine prefix inside the build folder,
# quiet Wine, no Mono/Gecko prompts, and ALSA on the null device.
#   . scripts/windows/wine-env.sh BUILD_DIR
# Then wine_init prepares the prefix once (ALSA as Wine's audio driver) and
# keeps one wineserver running until wine_stop.
_wine_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
_wine_build="$(cd "$1" && pwd)"
export WINEPREFIX="$_wine_build/wineprefix"
export WINEARCH=win64
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export ALSA_CONFIG_PATH="$_wine_root/scripts/windows/asound-null.conf"

wine_init() {
  if [ ! -f "$WINEPREFIX/.cabsim-ready" ]; then
    rm -rf "$WINEPREFIX"
    wineboot --init >/dev/null 2>&1 || wine wineboot --init >/dev/null 2>&1
    wineserver -w
    wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /d alsa /f >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.cabsim-ready"
  fi
  # One persistent server for all test processes saves its start-up each time.
  wineserver -p >/dev/null 2>&1 || true
  # Start Wine's background services now, with their output on /dev/null,
  # rather than from the first test process (they would hold its output open).
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}

wine_stop() {
  wineserver -k >/dev/null 2>&1 || true
}
