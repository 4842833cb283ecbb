# Shared by ./run, ./run-tests and ./run-bench: installs what is missing and
# builds incrementally, saying what it does at each stage. Sourced, not run.

# Installs the Debian packages given that are not installed yet.
tamberlo_install_packages() {
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' \
            || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if ! command -v apt-get >/dev/null; then
        echo "Please install these packages (or their equivalents): ${missing[*]}" >&2
        return 1
    fi
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "== Installing packages: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# Vector pictures are drawn by Qt's SVG module and documents by Poppler's Qt
# binding, which the build links.
tamberlo_build_packages=(cmake make g++ pkg-config qt6-base-dev qt6-svg-dev libpoppler-qt6-dev libxxhash-dev)

# Without Qt's extra image format plugins, TIFF, WebP and other pictures show
# as text. A Qt 5 build needs the Qt 5 flavour of what the build links.
tamberlo_picture_packages_qt6=(qt6-image-formats-plugins libqt6svg6)
tamberlo_picture_packages_qt5=(qt5-image-formats-plugins libqt5svg5 libqt5svg5-dev libpoppler-qt5-dev)

# tamberlo_build DIR [cmake options...]: configures DIR once, then builds it,
# showing the build's progress for what it compiles.
tamberlo_build() {
    local dir=$1
    shift
    if [ ! -f "$dir/CMakeCache.txt" ]; then
        echo "== Configuring $dir"
        cmake -S "$TAMBERLO_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    else
        cmake "$dir" "$@" >/dev/null
    fi
    echo "== Building in $dir"
    # make's lines for targets that are already up to date are left out, so an
    # up-to-date build stays quiet; errors come on standard error as ever.
    cmake --build "$dir" --parallel "$(nproc 2>/dev/null || echo 2)" \
        | sed -u -n -E '/^\[ *[0-9]+%\] (Building|Linking|Generating)/p'
    return "${PIPESTATUS[0]}"
}
