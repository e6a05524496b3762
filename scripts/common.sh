# Shared by scripts/demo and scripts/test: installs what the build needs on a
# Debian machine and configures and builds one build tree.

PACKAGES=(g++ cmake ninja-build pkg-config libsqlite3-dev libgtest-dev libgmock-dev
          libbenchmark-dev libspandsp-dev sox libsox-fmt-mp3 libsox-dev clang libclang-rt-14-dev
          libgtk-3-dev libx11-dev adwaita-icon-theme
          xvfb xdotool imagemagick dbus-daemon at-spi2-core python3-gi gir1.2-atspi-2.0
          lldb libasound2-dev alsa-utils libsox-fmt-alsa libcli11-dev clang-tidy
          help2man dpkg-dev python3-dev pybind11-dev python3-pytest
          pipewire pipewire-bin wireplumber pipewire-pulse pulseaudio pulseaudio-utils libpulse-dev
          gstreamer1.0-tools gstreamer1.0-plugins-good)

ensure_packages() {
    local missing=()
    for package in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing ${missing[*]}"
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
    else
        echo "Missing Debian packages: ${missing[*]}" >&2
        echo "Install them as root with: apt-get install ${missing[*]}" >&2
        exit 1
    fi
}

# configure_and_build <build dir> [cmake options...]
configure_and_build() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja -DWERROR=ON "$@" >/dev/null
    cmake --build "$dir"
}
