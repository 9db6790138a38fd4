#!/usr/bin/env bash
# Installs what pubfruit needs to build, test and play on Debian, skipping
# what is already there. Needs root (or sudo) only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev nlohmann-json3-dev libcurl4-openssl-dev
  openssl python3
  libsdl2-dev libsdl2-image-dev libsdl2-mixer-dev libstb-dev fonts-dejavu-core espeak-ng
  locales
  slurm-wlm munge
  clang libclang-rt-14-dev
)
# The simulator draws its plot with gnuplot; only its script asks for it.
if [ "${1:-}" = "sim" ]; then packages+=(gnuplot-nox); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"
  elif command -v sudo >/dev/null 2>&1; then sudo "$@"
  else
    echo "pubfruit: need root to run: $*" >&2
    exit 1
  fi
}

if [ ${#missing[@]} -gt 0 ]; then
  echo "pubfruit: installing ${missing[*]}"
  as_root apt-get update -qq
  # sudo drops the environment, so the setting goes in through env.
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi

# A locale with a decimal comma, so the tests can show that money text does
# not depend on the locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  if [ -f /etc/locale.gen ]; then
    as_root sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
    as_root locale-gen >/dev/null || echo "pubfruit: could not generate de_DE.UTF-8; its test will be skipped" >&2
  fi
fi
