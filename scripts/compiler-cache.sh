# Sourced by the build scripts. Uses ccache when it is installed, with paths taken relative to the
# checkout and the build folder left out of the key, so a second build folder of the same sources
# (the end-to-end run's) reuses the first one's objects; JUCE's core module expands __DATE__ and
# __TIME__, which would otherwise make it a miss every time. Sets `launcher` to the CMake arguments
# that use it (empty without ccache).
launcher=()
if command -v ccache > /dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    CCACHE_BASEDIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    export CCACHE_BASEDIR CCACHE_NOHASHDIR=1
    [[ ",${CCACHE_SLOPPINESS:-}," == *,time_macros,* ]] \
        || export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:+$CCACHE_SLOPPINESS,}time_macros"
fi
