#include "imageio/image_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "imageio/image_errors.h"
#include "util/address_space.h"
#include "util/resource_limits.h"

namespace facetta::imageio {

namespace {

namespace fs = std::filesystem;

// The address space the library and the libraries it brings map (about
// 430 MiB on Debian 12), with the heap their initialisers take and the few
// threads some of them start: loaded with less, an initialiser fails where
// no error can be reported, and the process ends.
constexpr std::size_t kRoomToLoad = std::size_t{520} << 20;

std::atomic<ImageLibrary*> loaded{nullptr};

std::mutex foldersMutex;
std::vector<fs::path> addedFolders;

// In the folders a host added, beside the program (the build tree), in the
// installed plug-in folder, and where this build made it (tests run from
// folders of their own).
std::vector<fs::path> Candidates() {
  std::vector<fs::path> candidates;
  {
    std::lock_guard lock(foldersMutex);
    for (const fs::path& folder : addedFolders) {
      candidates.push_back(folder / FACETTA_IMAGEIO_MODULE_FILE_NAME);
    }
  }
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (!error) {
    candidates.push_back(program.parent_path() / FACETTA_IMAGEIO_MODULE_FILE_NAME);
    candidates.push_back(program.parent_path() / FACETTA_PLUGIN_RELATIVE_DIR /
                         FACETTA_IMAGEIO_MODULE_FILE_NAME);
  }
  candidates.push_back(FACETTA_IMAGEIO_MODULE_BUILD_PATH);
  return candidates;
}

ImageLibrary* Load() {
  if (const std::optional<std::size_t> left = util::AddressSpaceLeft();
      left && *left < kRoomToLoad) {
    throw ImageError(ImageErrorKind::kOutOfMemory,
                     "out of memory to load the image library, which formats other than PNG "
                     "need" +
                         util::AddressSpaceLimitNote());
  }
  // The library's pool starts a thread per core when first used, before the
  // "threads" attribute stops them; under an address-space limit those
  // threads may not fit, and the pool then hangs taking itself down.
  setenv("OPENIMAGEIO_THREADS", "1", 1);
  std::string tried;
  for (const fs::path& candidate : Candidates()) {
    std::error_code error;
    if (!fs::exists(candidate, error)) continue;
    void* module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      const std::string why = dlerror();
      // The loader tells no errno; its words say when it had no descriptor.
      if (const int error = util::DescriptorErrorNamedIn(why)) {
        throw ImageError(ImageErrorKind::kOutOfMemory,
                         "cannot load the image library, which formats other than PNG need: " +
                             std::string(std::strerror(error)) + util::DescriptorLimitNote(error));
      }
      tried += std::string(tried.empty() ? "" : "; ") + why;
      continue;
    }
    using Entry = ImageLibrary* (*)();
    const auto entry = reinterpret_cast<Entry>(dlsym(module, kImageLibraryEntry));
    if (!entry) {
      tried += std::string(tried.empty() ? "" : "; ") + candidate.string() + ": no entry point";
      continue;
    }
    return entry();
  }
  throw ImageError(ImageErrorKind::kUnavailable,
                   "the image library module, which formats other than PNG need, cannot be "
                   "loaded (" +
                       (tried.empty() ? std::string(FACETTA_IMAGEIO_MODULE_FILE_NAME) +
                                            " is not installed beside the tool"
                                      : tried) +
                       ")");
}

std::atomic<int> libraryThreads{1};

}  // namespace

void SetImageLibraryThreads(int threads) {
  libraryThreads = threads;
  if (ImageLibrary* library = loaded.load(std::memory_order_acquire)) library->UseThreads(threads);
}

ImageLibrary& TheImageLibrary() {
  if (ImageLibrary* library = loaded.load(std::memory_order_acquire)) return *library;
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  if (ImageLibrary* library = loaded.load(std::memory_order_relaxed)) return *library;
  ImageLibrary* library = Load();
  library->UseThreads(libraryThreads.load());
  loaded.store(library, std::memory_order_release);
  return *library;
}

void AddImageLibraryFolder(const std::string& folder) {
  std::lock_guard lock(foldersMutex);
  addedFolders.emplace_back(folder);
}

}  // namespace facetta::imageio
