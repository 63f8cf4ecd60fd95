// Preloaded into a program (LD_PRELOAD) by loaded_libraries.sh: when the
// program exits, copies its own /proc/self/maps to the file PLANT_MAPS_OUT
// names, so that the test sees every library the process had mapped, the
// ones it opened itself while running included.
#include <cstdio>
#include <cstdlib>

namespace {

__attribute__((destructor)) void write_maps() {
  const char* out = std::getenv("PLANT_MAPS_OUT");
  if (!out) return;
  std::FILE* in = std::fopen("/proc/self/maps", "r");
  std::FILE* to = std::fopen(out, "w");
  if (in && to) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) std::fwrite(buf, 1, n, to);
  }
  if (in) std::fclose(in);
  if (to) std::fclose(to);
}

}  // namespace
