// A fresh temporary folder of the test's own under GoogleTest's temporary folder, made with
// mkdtemp (so runs in parallel never share one) and removed with all it holds by the destructor.
#pragma once

#include <string>

namespace fxtest {

class TempDir {
  public:
    // "<temp>/vyrfx-<tag>-XXXXXX"; path() is empty when the folder could not be made.
    explicit TempDir(const std::string& tag);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace fxtest
