# Installs the Debian packages the build needs, when any is missing.
# Sourced by run.sh (the program's packages), test.sh (those and the
# tests' and benchmarks' own) and bench/ratios.sh (the benchmarks' yardsticks).
# Its functions are bash's: a script that sources it runs under bash (its
# first line says so), and any other shell is stopped here, before it would
# stop inside a function with a bare syntax error.
if [ -z "${BASH_VERSION:-}" ]; then
    echo "scripts/deps.sh is sourced by a shell that is not bash: start the script with bash." >&2
    exit 2
fi
# libxkbcommon-dev only silences Qt's "Could NOT find XKB" at configure time.
VISTREL_PACKAGES="cmake ninja-build g++ pkg-config ccache qt6-base-dev libxkbcommon-dev libtbb-dev libusb-1.0-0-dev
  python3-dev libexpat1-dev libtiff-dev libjpeg62-turbo-dev libpng-dev"
# The end-to-end runs drive the real window on a virtual screen; jpeginfo and
# exiftool check the JPEG streams the tests write; mold links the test programs.
VISTREL_TEST_PACKAGES="locales mold jpeginfo libimage-exiftool-perl libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth xdotool xclip imagemagick libtiff-tools libjpeg-turbo-progs argyll dcraw pngcheck liblcms2-utils"

# The benchmarks' yardsticks, which bench/ratios.sh installs: OpenCV serves
# only there, the program never links it.
VISTREL_BENCH_PACKAGES="libbenchmark-dev libopencv-dev"

# scripts/fuzz.sh builds the libFuzzer harnesses with clang; its runtime
# libraries come apart from the compiler, and llvm brings the symbolizer that
# names the lines of a finding.
VISTREL_FUZZ_PACKAGES="clang libclang-rt-dev llvm"

# vistrel_read_utf8 PATH: sets $vistrel_shown to the path with each byte
# that is no part of a UTF-8 character written as \xHH, so that a message
# names it readably in any terminal, and $vistrel_stray to the first such
# byte as 0xHH (empty for a path that is UTF-8). Bytes are read as bytes
# whatever the caller's locale.
vistrel_read_utf8() {
    local LC_ALL=C
    local path="$1" i=0 n b c k need low high
    n=${#path}
    vistrel_shown="" vistrel_stray=""
    while ((i < n)); do
        printf -v b '%d' "'${path:i:1}"
        # The second byte's range is narrower after E0, ED, F0 and F4: no
        # overlong forms, no surrogates, nothing past U+10FFFF.
        low=$((b == 224 ? 160 : b == 240 ? 144 : 128))
        high=$((b == 237 ? 159 : b == 244 ? 143 : 191))
        need=$((b < 128 ? 0 : b >= 194 && b <= 223 ? 1 : b >= 224 && b <= 239 ? 2 : b >= 240 && b <= 244 ? 3 : -1))
        for ((k = 1; k <= need; k++)); do
            printf -v c '%d' "'${path:i+k:1}"
            if ((c < low || c > high)); then
                need=-1
            fi
            low=128 high=191
        done
        if ((need < 0)); then
            printf -v c '\\x%02X' "$b"
            vistrel_shown+="$c"
            [ -n "$vistrel_stray" ] || printf -v vistrel_stray '0x%02X' "$b"
            i=$((i + 1))
        else
            vistrel_shown+="${path:i:need+1}"
            i=$((i + need + 1))
        fi
    done
}

# vistrel_refuse_folder WHAT FOLDER: fails, naming the character and the
# folder, when the folder's path holds one the build cannot pass on; the
# same rule as CMakeLists.txt's check of the same name, which also guards a
# configure by hand. It runs first, before anything is installed or built:
# CMake reads a '\' as a '/', so a path holding one would be configured as
# another folder's (or as none), and its own words would not say why; and
# a path that is not UTF-8 configures, but Qt's code generator cannot find
# the headers under it, and the build stops there after many minutes.
vistrel_refuse_folder() {
    local what="$1" folder="$2" c prefix character="" at=${#2} without_opens without_closes
    local vistrel_shown vistrel_stray
    vistrel_read_utf8 "$folder"
    if [ -n "$vistrel_stray" ]; then
        character="a byte that is not UTF-8 ($vistrel_stray)"
    else
        for c in ';' '|' '"' '\' '#' '<' '>' '$' $'\n'; do
            prefix="${folder%%"$c"*}"
            if [ "$prefix" != "$folder" ] && [ ${#prefix} -lt "$at" ]; then
                at=${#prefix}
                character="\"$c\""
            fi
        done
        [ "$character" = $'"\n"' ] && character="a line break"
    fi
    if [ -z "$character" ]; then
        # CMake reads a list as one item from a '[' on until a ']' closes
        # it: with more of one than of the other, its compiler checks find
        # no system folders after a build folder so named, and no package
        # is found.
        without_opens="${folder//"["/}"
        without_closes="${folder//"]"/}"
        [ ${#without_opens} -eq ${#without_closes} ] && return 0
        character='a "[" that no "]" closes'
        [ ${#without_opens} -gt ${#without_closes} ] && character='a "]" that no "[" opens'
    fi
    echo "The $what folder \"$vistrel_shown\" holds $character, which the build cannot pass on in a path." \
        "Use a folder whose path is UTF-8 and holds none of ; | \" \\ # < > \$ or a line break, and as many [ as ]." >&2
    return 1
}

# vistrel_as_root WHAT COMMAND-LINE...: sets $sudo to what runs a command as
# root here ("" as root, "sudo" with sudo). Without either it prints that
# WHAT is missing and the lines to run as root, and fails.
vistrel_as_root() {
    sudo=""
    [ "$(id -u)" -eq 0 ] && return 0
    if command -v sudo >/dev/null 2>&1; then
        sudo="sudo"
        return 0
    fi
    echo "Missing $1" >&2
    echo "Not root and no sudo to set them up: run this as root, then try again:" >&2
    shift
    for line in "$@"; do echo "    $line" >&2; done
    return 1
}

# vistrel_install_deps [PACKAGE...]: the program's packages and the given ones.
# Without root and without sudo it prints the install line and fails.
vistrel_install_deps() {
    local missing=""
    for p in $VISTREL_PACKAGES "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
    done
    [ -z "$missing" ] && return 0
    local sudo
    vistrel_as_root "Debian packages:$missing" \
        "apt-get update && apt-get install -y --no-install-recommends$missing" || return 1
    echo "Installing:$missing"
    $sudo apt-get update -qq || return 1
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing || return 1
}

# The suite runs under Turkish, whose decimal comma and dotless i show a
# number or a name that follows the user's locale, and its locale tests
# switch to German, French, Turkish, Pashto (whose decimal point is the
# two-byte U+066B) and Dzongkha (whose dates run past 100 bytes) themselves:
# those are generated when missing (Debian ships the definitions, not the
# built locales). Same rules as the packages: root, sudo, or the lines to run.
VISTREL_TEST_LOCALES="de_DE fr_FR tr_TR ps_AF dz_BT"
vistrel_install_locales() {
    local missing="" lines=() have
    # Read whole first: grep -q stops reading at the first match, and under
    # pipefail the list cut short by it would count as a missing locale.
    have="$(locale -a 2>/dev/null)" || true
    for l in $VISTREL_TEST_LOCALES; do
        grep -qx "$l.utf8" <<<"$have" && continue
        missing="$missing $l"
        lines+=("localedef -i $l -f UTF-8 $l.UTF-8")
    done
    [ -z "$missing" ] && return 0
    local sudo
    vistrel_as_root "locales:$missing" "${lines[@]}" || return 1
    for l in $missing; do
        echo "Generating the locale $l.UTF-8"
        $sudo localedef -i "$l" -f UTF-8 "$l.UTF-8" || return 1
    done
}
