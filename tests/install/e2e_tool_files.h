// Whole-file reads and writes for the end-to-end helper tools, which run in
// the test prefix without the test library.
#pragma once

#include <cstdio>
#include <string>

namespace e2e_tool {

inline bool ReadAll(const wchar_t* path, std::string* out) {
  FILE* file = _wfopen(path, L"rb");
  if (!file) return false;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) out->append(buffer, n);
  const bool ok = !std::ferror(file);
  std::fclose(file);
  return ok;
}

// |mode| is "wb" to replace the file or "ab" to append to it.
inline bool WriteAll(const wchar_t* path, const std::string& bytes, const wchar_t* mode = L"wb") {
  FILE* file = _wfopen(path, mode);
  if (!file) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

}  // namespace e2e_tool
