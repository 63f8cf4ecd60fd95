# The Debian packages that building the plantsim command takes: compiler,
# CMake, pkg-config and the libraries it compiles and links with (JSON,
# CLI11, toml++, HDF5, matio, OpenSSL). One list, sourced by every set-up
# that builds the command, so that none of them misses one.
command_packages=(g++ make cmake pkg-config nlohmann-json3-dev libcli11-dev libtomlplusplus-dev libhdf5-dev
                  libmatio-dev libssl-dev)
