// host_folder.h — a host's folder with its data\b$\Block\ folder, for the block files that
// the engine (given the folder) or the plug-in (beside its host program) reads.
//
//   HostFolder dir;                               // a fresh temporary folder, gone afterwards
//   engine.set_run_directory(dir.path());
//   dir.write_block("993001", block_file_bytes({"S100", "S200"}));
//
//   HostFolder beside(exe_dir());                 // the running program's own folder
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::testing {

class HostFolder {
 public:
  // A fresh temporary folder, removed with all in it afterwards.
  HostFolder();
  // An existing folder: its data folder is removed now (a crashed run's leftovers) and
  // afterwards; the folder itself stays.
  explicit HostFolder(const std::filesystem::path& folder);
  ~HostFolder();
  HostFolder(const HostFolder&) = delete;
  HostFolder& operator=(const HostFolder&) = delete;

  const std::string& path() const { return path_; }  // as the engine takes it
  std::filesystem::path block_folder() const;                    // <path>\data\b$\Block
  std::filesystem::path block_file(std::string_view code) const;  // <path>\data\b$\Block\<code>.blk
  // Writes the block file of `code` with exactly these bytes; false when it cannot.
  bool write_block(std::string_view code, std::string_view bytes) const;
  // The same with block_file_bytes(members).
  bool write_members(std::string_view code, const std::vector<std::string>& members) const;
  void remove_block(std::string_view code) const;

 private:
  std::filesystem::path removed_;  // what goes afterwards: the whole folder or its data folder
  std::string path_;
};

}  // namespace varnel::testing
