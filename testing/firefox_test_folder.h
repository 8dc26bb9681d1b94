// For the Firefox tests: the prefix's real Firefox folder under the
// application-data folder, with profiles.ini and profile folders that a test
// writes, and everything put back as it was when the object goes (other test
// programs share the prefix and must not see a Firefox profile).
#ifndef ZORVAN_TESTING_FIREFOX_TEST_FOLDER_H_
#define ZORVAN_TESTING_FIREFOX_TEST_FOLDER_H_

#include <windows.h>

#include <string>
#include <vector>

namespace quelm {

// Writes `bytes` to `path`, replacing what was there.
void WriteTestFile(const std::wstring& path, const std::string& bytes);

// Sets a file's last-write time.
void SetLastWriteTime(const std::wstring& path, const FILETIME& time);
FILETIME LastWriteTime(const std::wstring& path);

class FirefoxTestFolder {
 public:
  FirefoxTestFolder();
  ~FirefoxTestFolder();
  FirefoxTestFolder(const FirefoxTestFolder&) = delete;
  FirefoxTestFolder& operator=(const FirefoxTestFolder&) = delete;

  // The Firefox folder: <application data>\Mozilla\Firefox\ .
  const std::wstring& base() const { return base_; }
  std::wstring ini_path() const { return base_ + L"profiles.ini"; }

  void WriteIni(const std::string& text) const { WriteTestFile(ini_path(), text); }
  void RemoveIni() const { ::DeleteFileW(ini_path().c_str()); }
  // Makes the folder Profiles\<leaf> under the Firefox folder and returns it
  // (without a trailing backslash); removed at the end.
  std::wstring MakeProfile(const std::wstring& leaf);

 private:
  std::wstring mozilla_;
  std::wstring base_;
  bool made_mozilla_ = false;
  bool made_base_ = false;
  bool made_profiles_ = false;
  bool had_ini_ = false;
  std::string saved_ini_;
  std::vector<std::wstring> profiles_;
};

}  // namespace quelm

#endif  // ZORVAN_TESTING_FIREFOX_TEST_FOLDER_H_
