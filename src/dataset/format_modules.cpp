// Loading the HDF5 and MAT writers' modules (format_module.h).
//
// A module is looked for, relative to the folder of the program or shared
// library this code is linked into:
//   PLANT_MODULES_FROM_BIN   a program in the installed bin/: <libdir>/plantsim
//   plantsim                 a shared library in the installed <libdir>
//   lib/plantsim             the Python package's extension and the build
//                            tree's plantsim (lib/plantsim beside them)
//   ../lib/plantsim          the command in the Python package's bin/
// and last by its bare name, which finds it through the run path of that
// program or library (the build tree's other programs, and a program built
// against the installed static libraries) or the system's library path.
// PLANTSIM_MODULE_DIR, when set, is the one folder looked in.
#include <dlfcn.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <link.h>
#endif

#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "format_module.h"

namespace plantsim {

namespace {

const char* module_file(Format f) { return f == Format::hdf5 ? PLANT_HDF5_MODULE : PLANT_MAT_MODULE; }

const char* module_title(Format f) { return f == Format::hdf5 ? "HDF5 writer" : "MAT writer"; }

// The folder of the program or shared library this function is linked into
// ("" when the system cannot say).
std::string holder_folder() {
  std::string path;
#if defined(__GLIBC__)
  Dl_info info;
  link_map* map = nullptr;
  if (dladdr1(reinterpret_cast<void*>(&holder_folder), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) &&
      map) {
    if (map->l_name && map->l_name[0]) {
      path = map->l_name;
    } else {  // the main program, whose name the loader does not keep
      char buf[PATH_MAX];
      const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
      if (n > 0 && size_t(n) < sizeof buf) path.assign(buf, size_t(n));
    }
  }
#else
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&holder_folder), &info) && info.dli_fname) path = info.dli_fname;
#endif
  if (path.empty()) return "";
  if (char* real = realpath(path.c_str(), nullptr)) {
    path = real;
    std::free(real);
  }
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The places to look for a module, in order; a bare file name last.
std::vector<std::string> candidates(const std::string& file) {
  if (const char* dir = std::getenv("PLANTSIM_MODULE_DIR"); dir && *dir) return {std::string(dir) + "/" + file};
  std::vector<std::string> paths;
  const std::string here = holder_folder();
  if (!here.empty())
    for (const char* relative : {PLANT_MODULES_FROM_BIN, "plantsim", "lib/plantsim", "../lib/plantsim"}) {
      const std::string path = here + "/" + relative + "/" + file;
      bool seen = false;
      for (const std::string& p : paths) seen = seen || p == path;
      if (!seen) paths.push_back(path);
    }
  paths.push_back(file);
  return paths;
}

bool same_stamp(const FormatModuleStamp& a, const FormatModuleStamp& b) {
  return a.version && std::strcmp(a.version, b.version) == 0 && a.layout == b.layout &&
         a.run_meta_bytes == b.run_meta_bytes && a.layout_bytes == b.layout_bytes &&
         a.scenario_bytes == b.scenario_bytes;
}

}  // namespace

const FormatModule& load_format_module(Format f) {
  const std::string file = module_file(f);
  const std::string title = std::string("the ") + module_title(f) + " module " + file;
  const std::vector<std::string> paths = candidates(file);
  void* handle = nullptr;
  std::string opened, reason;
  for (const std::string& path : paths) {
    // Never unloaded: its writers' code, and HDF5's or matio's state, stay
    // for the life of the process.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle) {
      opened = path;
      break;
    }
    const char* why = dlerror();
    // A module that is there but does not load (a library of its own
    // missing, say) is the reason to give, not that it was not found.
    if (path.find('/') != std::string::npos && access(path.c_str(), F_OK) == 0)
      throw std::runtime_error("cannot load " + title + " (" + path + "): " + (why ? why : "unknown error"));
    if (path.find('/') == std::string::npos && why) reason = why;
  }
  if (!handle) {
    std::string where;
    for (const std::string& path : paths)
      if (path.find('/') != std::string::npos) where += (where.empty() ? "" : ", ") + path;
    const bool only_dir = std::getenv("PLANTSIM_MODULE_DIR") && *std::getenv("PLANTSIM_MODULE_DIR");
    throw std::runtime_error(
        title + " was not found (looked for " + where + (only_dir ? ", from PLANTSIM_MODULE_DIR" : " and on the library path") +
        (reason.empty() ? "" : ": " + reason) + "); it is installed beside the plantsim libraries, in lib/plantsim: " +
        "reinstall plantsim, or set PLANTSIM_MODULE_DIR to the folder that holds it");
  }
  using Entry = const FormatModule* (*)();
  const Entry entry = reinterpret_cast<Entry>(dlsym(handle, "plantsim_format_module"));
  const FormatModule* module = entry ? entry() : nullptr;
  dlclose(handle);  // RTLD_NODELETE: the module stays
  if (!module) throw std::runtime_error(opened + " is not a plantsim format module (no plantsim_format_module)");
  const FormatModuleStamp want = this_build_stamp();
  if (!same_stamp(module->stamp, want))
    throw std::runtime_error(opened + " was built for another plantsim (" +
                             (module->stamp.version ? module->stamp.version : "?") + ", this is " + want.version +
                             "): reinstall plantsim so that its modules match it");
  return *module;
}

}  // namespace plantsim
