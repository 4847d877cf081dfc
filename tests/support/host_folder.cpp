/*
 * Creates the data/b$/Block tree on construction and deletes it on destruction; in between, single
 * .blk files are written into it or removed. Each constructor puts into removed_ exactly what the
 * destructor deletes, while path_ stays the base from which block_folder, and through it
 * block_file and the writers, derive their paths.
 */
#include "tests/support/host_folder.h"

#include <atomic>
#include <fstream>
#include <random>

#include "tests/support/block_file.h"

namespace varnel::testing {
namespace {

std::filesystem::path fresh_temporary_folder() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  const auto name = "varnel-test-" + std::to_string(rd()) + "-" + std::to_string(counter++);
  return std::filesystem::temp_directory_path() / name;
}

}  // namespace

// path_ is initialised from removed_, so removed_ must stay declared first.
HostFolder::HostFolder() : removed_(fresh_temporary_folder()), path_(removed_.string()) {
  std::filesystem::create_directories(removed_ / "data" / "b$" / "Block");
}

HostFolder::HostFolder(const std::filesystem::path& folder) : removed_(folder / "data"), path_(folder.string()) {
  std::error_code ec;
  // The error_code overload does not throw, and a data folder that does not exist is no error.
  std::filesystem::remove_all(removed_, ec);
  std::filesystem::create_directories(removed_ / "b$" / "Block");
}

HostFolder::~HostFolder() {
  std::error_code ec;
  std::filesystem::remove_all(removed_, ec);
}

std::filesystem::path HostFolder::block_folder() const { return std::filesystem::path(path_) / "data" / "b$" / "Block"; }

std::filesystem::path HostFolder::block_file(std::string_view code) const {
  return block_folder() / (std::string(code) + ".blk");
}

bool HostFolder::write_block(std::string_view code, std::string_view bytes) const {
  std::ofstream out(block_file(code), std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closed before the test, since buffered bytes may fail to reach the disk only here.
  out.close();
  return static_cast<bool>(out);
}

bool HostFolder::write_members(std::string_view code, const std::vector<std::string>& members) const {
  return write_block(code, block_file_bytes(members));
}

void HostFolder::remove_block(std::string_view code) const {
  std::error_code ec;
  std::filesystem::remove(block_file(code), ec);
}

}  // namespace varnel::testing
