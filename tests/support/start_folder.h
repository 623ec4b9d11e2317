#pragma once
// A folder of a test's own, made the working folder (where the program looks
// for a user's elements.txt and ions.txt first) for the object's life and
// removed with everything in it afterwards; it holds copies of the tables
// given, under their own names.

#include <stdlib.h>

#include <filesystem>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorva::testing {

class StartFolder {
 public:
  StartFolder(std::string_view name, std::initializer_list<std::filesystem::path> tables) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder " + pattern);
    path_ = pattern;
    for (const fs::path& table : tables) fs::copy_file(table, path_ / table.filename());
    before_ = fs::current_path();
    fs::current_path(path_);
  }
  ~StartFolder() {
    std::error_code ec;
    std::filesystem::current_path(before_, ec);
    std::filesystem::remove_all(path_, ec);
  }
  StartFolder(const StartFolder&) = delete;
  StartFolder& operator=(const StartFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path before_;
};

}  // namespace quorva::testing
