# Installs the Debian packages the build needs, when any is missing.
# Sourced by run.sh (the program's packages), test.sh (those and the
# tests' and benchmarks' own) and bench/ratios.sh (the benchmarks' yardsticks).
# libxkbcommon-dev only silences Qt's "Could NOT find XKB" at configure time.
VISTREL_PACKAGES="cmake ninja-build g++ pkg-config ccache qt6-base-dev libxkbcommon-dev libtbb-dev libusb-1.0-0-dev
  python3-dev libexpat1-dev libtiff-dev libjpeg62-turbo-dev libpng-dev"
# The end-to-end runs drive the real window on a virtual screen; jpeginfo and
# exiftool check the JPEG streams the tests write.
VISTREL_TEST_PACKAGES="jpeginfo libimage-exiftool-perl libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth xdotool xclip imagemagick libtiff-tools libjpeg-turbo-progs argyll dcraw pngcheck liblcms2-utils"

# The benchmarks' yardsticks, which bench/ratios.sh installs: OpenCV serves
# only there, the program never links it.
VISTREL_BENCH_PACKAGES="libbenchmark-dev libopencv-dev"

# scripts/fuzz.sh builds the libFuzzer harnesses with clang; its runtime
# libraries come apart from the compiler, and llvm brings the symbolizer that
# names the lines of a finding.
VISTREL_FUZZ_PACKAGES="clang libclang-rt-dev llvm"

# vistrel_install_deps [PACKAGE...]: the program's packages and the given ones.
# Without root and without sudo it prints the install line and fails.
vistrel_install_deps() {
    local missing=""
    for p in $VISTREL_PACKAGES "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
    done
    [ -z "$missing" ] && return 0
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null 2>&1; then
            echo "Missing Debian packages:$missing" >&2
            echo "Not root and no sudo to install them: run this as root, then try again:" >&2
            echo "    apt-get update && apt-get install -y --no-install-recommends$missing" >&2
            return 1
        fi
        sudo="sudo"
    fi
    echo "Installing:$missing"
    $sudo apt-get update -qq || return 1
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing || return 1
}
