/* A "version.dll" planted beside the installer, as one could be in a
   downloads folder. The moment anything loads it, its DllMain creates the
   file named by the environment variable NQ_DLLMAIN_MARKER. Its functions
   answer as failures: it only has to be loadable in place of the real one. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) {
    wchar_t path[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"NQ_DLLMAIN_MARKER", path, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
      HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
      if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }
  }
  return TRUE;
}

__declspec(dllexport) DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR file, LPDWORD handle) {
  (void)file;
  if (handle) *handle = 0;
  return 0;
}
__declspec(dllexport) BOOL WINAPI GetFileVersionInfoW(LPCWSTR file, DWORD handle, DWORD size, LPVOID data) {
  (void)file, (void)handle, (void)size, (void)data;
  return FALSE;
}
__declspec(dllexport) BOOL WINAPI VerQueryValueW(LPCVOID block, LPCWSTR sub, LPVOID* out, PUINT size) {
  (void)block, (void)sub, (void)out, (void)size;
  return FALSE;
}
__declspec(dllexport) DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR file, LPDWORD handle) {
  (void)file;
  if (handle) *handle = 0;
  return 0;
}
__declspec(dllexport) BOOL WINAPI GetFileVersionInfoA(LPCSTR file, DWORD handle, DWORD size, LPVOID data) {
  (void)file, (void)handle, (void)size, (void)data;
  return FALSE;
}
__declspec(dllexport) BOOL WINAPI VerQueryValueA(LPCVOID block, LPCSTR sub, LPVOID* out, PUINT size) {
  (void)block, (void)sub, (void)out, (void)size;
  return FALSE;
}
__declspec(dllexport) DWORD WINAPI GetFileVersionInfoSizeExW(DWORD flags, LPCWSTR file, LPDWORD handle) {
  (void)flags, (void)file;
  if (handle) *handle = 0;
  return 0;
}
__declspec(dllexport) BOOL WINAPI GetFileVersionInfoExW(DWORD flags, LPCWSTR file, DWORD handle, DWORD size,
                                                        LPVOID data) {
  (void)flags, (void)file, (void)handle, (void)size, (void)data;
  return FALSE;
}
