/* A "7z.dll" that is not ours. The moment anything loads it, its DllMain
   creates the file named by the environment variable NQ_DLLMAIN_MARKER, so a
   test sees whether it ever ran inside the installer. */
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

/* Present like the real library's entry point; it never makes an object. */
__declspec(dllexport) HRESULT WINAPI CreateObject(const GUID* clsid, const GUID* iid, void** out) {
  (void)clsid;
  (void)iid;
  if (out) *out = NULL;
  return E_FAIL;
}
