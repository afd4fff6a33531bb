// Temporary folders for tests.
#include "support/temp_folder.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <system_error>

namespace test_support {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
  // The counter is shared by every TempFolder in the process, so folders made in one test program
  // get distinct names: with process id 4242, the first is xmcue-test-4242-0 and the next
  // xmcue-test-4242-1.
  static std::atomic<int> count{0};
  path_ =
      fs::temp_directory_path() / ("xmcue-test-" + std::to_string(getpid()) + "-" + std::to_string(count.fetch_add(1)));
  fs::create_directories(path_);
}

TempFolder::~TempFolder() {
  // Because the error_code overload is used, a failed removal is dropped quietly and the
  // destructor cannot throw.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

fs::path TempFolder::Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
  const fs::path file = path_ / name;
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return file;
}

}  // namespace test_support
