# Sourced by the scripts: installs the Debian packages the project needs when
# any is missing (through sudo when not root).
tavrin_packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev libpng-dev
  qt6-base-dev
  clang libclang-rt-14-dev
  # The TeX installation's fonts: kpathsea to find them, mktexpk and
  # METAFONT to make them, and LaTeX for the test document.
  libkpathsea-dev texlive-binaries texlive-base texlive-latex-base
)

tavrin_install_deps() {
  local missing=() p
  for p in "${tavrin_packages[@]}" "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing Debian packages: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

tavrin_jobs() {
  nproc 2>/dev/null || echo 2
}
