# Installs the Debian packages named as arguments that are not installed yet, as root or
# through sudo. Sourced by the run and test scripts.
ensure_packages() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || { echo "need root or sudo to install: ${missing[*]}" >&2; return 1; }
        sudo=(sudo)
    fi
    echo "installing: ${missing[*]}"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

BUILD_PACKAGES=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev qt6-base-dev qt6-charts-dev libqt6opengl6-dev fonts-ipafont-gothic fonts-dejavu-core)
# The trainer and its tests (Debian's PyTorch runs from /usr/bin/python3), Dask for the self-play
# loop's game generation, and gtp-rhino, the teacher and opponent of the games program.
TRAIN_PACKAGES=(python3-torch python3-numpy python3-matplotlib python3-dask python3-distributed
    python3-cryptography openssl grhino)
