# Installs the Debian packages the build needs, when any is missing.
# Sourced by run.sh and test.sh.
VISTREL_PACKAGES="cmake ninja-build g++ pkg-config ccache qt6-base-dev libtbb-dev libusb-1.0-0-dev
  python3-dev libexpat1-dev libtiff-dev libjpeg62-turbo-dev libpng-dev libgtest-dev libgmock-dev
  libbenchmark-dev"

vistrel_install_deps() {
    local missing=""
    for p in $VISTREL_PACKAGES; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
    done
    [ -z "$missing" ] && return 0
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    echo "Installing:$missing"
    $sudo apt-get update -qq || return 1
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing || return 1
}
