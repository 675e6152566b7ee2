# The Debian 12 packages that building, testing and running sentrid need,
# and their installation; sourced by test.sh, run.sh and format.sh.

sentrid_packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev openssl libexpat1-dev libpugixml-dev
  clang libclang-rt-14-dev
  libxt-dev
  curl procps cron python3 zip locales nodejs chromium chromium-driver python3-selenium
  xvfb libxxf86vm-dev libxtst-dev freeglut3-dev
  xserver-xorg-core xserver-xorg-video-dummy
)

# What format.sh needs: the formatter version that .clang-format is written for.
format_packages=(clang-format-14)

# Installs the packages that are missing (apt-get, through sudo unless root):
# the ones given, or else sentrid_packages.
install_missing_packages() {
  local missing=() p
  [ $# -gt 0 ] || set -- "${sentrid_packages[@]}"
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    local sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
}
