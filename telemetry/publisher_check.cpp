// VerifyPublisher: the Authenticode check made before an outside library is
// loaded or an installed runtime file is trusted.
#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>
#include <shellapi.h>

#include <atomic>
#include <mutex>
#include <string>

#include "base/scoped_handle.h"
#include "telemetry/os_version.h"
#include "telemetry/product_info.h"
#include "telemetry/product_tables.h"

namespace {

// The signer's display name is read into at most 510 characters.
constexpr DWORD kMaxNameChars = 510;

bool IsFile(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

thread_local LONG t_failure = 0;

// One check at a time in the process, the warm-up's included. The first check
// sets up the certificate stores, and two threads doing that at once is where
// a signed library was once refused (under Wine, on a busy machine). A check
// made during the warm-up waits for it, which costs it nothing: it would set
// up the same stores itself.
std::mutex g_check_lock;

bool Fail(LONG why) {
  t_failure = why;
  return false;
}

bool IsAcceptedResult(LONG result) {
  // An expired signing certificate is accepted: files signed years ago stay
  // loadable.
  return result == ERROR_SUCCESS || result == static_cast<LONG>(CERT_E_EXPIRED);
}

// Owns the verification state of one WinVerifyTrust call and releases it in
// every case.
class TrustVerification {
 public:
  explicit TrustVerification(const std::wstring& path) {
    file_.cbStruct = sizeof(file_);
    file_.pcwszFilePath = path.c_str();
    data_.cbStruct = sizeof(data_);
    data_.dwUIChoice = WTD_UI_NONE;
    data_.fdwRevocationChecks = WTD_REVOKE_NONE;
    data_.dwUnionChoice = WTD_CHOICE_FILE;
    data_.pFile = &file_;
    data_.dwStateAction = WTD_STATEACTION_VERIFY;
    data_.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL | WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;
  }
  ~TrustVerification() {
    data_.dwStateAction = WTD_STATEACTION_CLOSE;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data_);
  }
  TrustVerification(const TrustVerification&) = delete;
  TrustVerification& operator=(const TrustVerification&) = delete;

  LONG Verify() {
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    return ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data_);
  }

  // The first signer of the verified file, or null.
  CRYPT_PROVIDER_SGNR* FirstSigner() const {
    CRYPT_PROVIDER_DATA* provider = ::WTHelperProvDataFromStateData(data_.hWVTStateData);
    return provider ? ::WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
  }

 private:
  WINTRUST_FILE_INFO file_ = {};
  WINTRUST_DATA data_ = {};
};

// Some WinVerifyTrust implementations skip the chain check for leaves whose
// own signature uses SHA-256, which lets a self-signed certificate carrying an
// accepted name through. The Authenticode chain policy on the signer's chain
// is the check Windows' own verification makes; it is repeated here.
// Returns the policy's error, 0 when the chain holds.
LONG ChainPolicyError(PCCERT_CHAIN_CONTEXT chain) {
  CERT_CHAIN_POLICY_PARA para = {};
  para.cbSize = sizeof(para);
  CERT_CHAIN_POLICY_STATUS status = {};
  status.cbSize = sizeof(status);
  if (!::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_AUTHENTICODE, chain, &para,
                                          &status)) {
    return CERT_E_CHAINING;
  }
  const LONG error = static_cast<LONG>(status.dwError);
  return IsAcceptedResult(error) ? 0 : error;
}

std::wstring SignerDisplayName(CRYPT_PROVIDER_SGNR* signer) {
  CRYPT_PROVIDER_CERT* cert = signer ? ::WTHelperGetProvCertFromChain(signer, 0) : nullptr;
  if (!cert || !cert->pCert) return std::wstring();
  wchar_t name[kMaxNameChars + 1] = {};
  const DWORD length =
      ::CertGetNameStringW(cert->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, kMaxNameChars + 1);
  return length > 1 ? std::wstring(name) : std::wstring();
}

bool VerifyPublisherLocked(const std::wstring& path) {
  t_failure = 0;
  if (path.empty() || !IsFile(path)) return Fail(ERROR_FILE_NOT_FOUND);
  // Windows before Vista passes unchecked.
  if (COSVersionCheck::GetInstance()->VersionNumber() < 60) return true;

  TrustVerification verification(path);
  const LONG result = verification.Verify();
  if (!IsAcceptedResult(result)) return Fail(result);
  CRYPT_PROVIDER_SGNR* signer = verification.FirstSigner();
  if (!signer || !signer->pChainContext) return Fail(TRUST_E_NO_SIGNER_CERT);
  if (const LONG error = ChainPolicyError(signer->pChainContext)) return Fail(error);
  if (!telemetry::IsAcceptedPublisher(SignerDisplayName(signer))) {
    return Fail(TRUST_E_SUBJECT_NOT_TRUSTED);
  }
  return true;
}

}  // namespace

bool VerifyPublisher(const std::wstring& path) {
  std::lock_guard<std::mutex> one_at_a_time(g_check_lock);
  return VerifyPublisherLocked(path);
}

long PublisherCheckFailure() { return t_failure; }

std::wstring PublisherCheckFailureText() {
  wchar_t text[16];
  swprintf(text, 16, L"0x%08lX", static_cast<unsigned long>(t_failure));
  return text;
}

namespace {

// |path| open for reading while nobody else may write, rename or delete it.
// The loader and the shell still open it: they ask for reading and allow
// readers.
base::ScopedKernelHandle HoldFile(const std::wstring& path) {
  return base::ScopedKernelHandle(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// The check of a file that HoldFile opened, or a failure whose reason is why
// it could not be held.
bool VerifyHeld(const base::ScopedKernelHandle& held, const std::wstring& path) {
  return held ? VerifyPublisher(path) : Fail(HRESULT_FROM_WIN32(::GetLastError()));
}

}  // namespace

HMODULE LoadVerifiedLibrary(const std::wstring& path) {
  base::ScopedKernelHandle held = HoldFile(path);
  if (!VerifyHeld(held, path)) {
    ::SetLastError(static_cast<DWORD>(TRUST_E_SUBJECT_NOT_TRUSTED));
    return nullptr;
  }
  HMODULE module =
      ::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  // Windows 7 without its loader update knows neither flag.
  if (!module && ::GetLastError() == ERROR_INVALID_PARAMETER) {
    module = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  return module;
}

bool StartVerifiedProgram(const std::wstring& path, const std::wstring& params, int show) {
  base::ScopedKernelHandle held = HoldFile(path);
  if (!VerifyHeld(held, path)) return false;
  const HINSTANCE result = ::ShellExecuteW(nullptr, L"open", path.c_str(), params.c_str(), nullptr, show);
  return reinterpret_cast<INT_PTR>(result) > 32;
}

namespace {

std::atomic<HANDLE> g_warm_up{nullptr};
// The longest the end of the process waits for the warm-up check.
constexpr DWORD kWarmUpWaitMs = 5000;

// Builds and judges the chain of one root certificate with the default chain
// engine: that sets up the engine's stores and the signature providers, which
// an unsigned file's check never reaches.
void WarmUpChainEngine(HCERTSTORE root) {
  PCCERT_CONTEXT cert = ::CertEnumCertificatesInStore(root, nullptr);
  if (!cert) return;
  CERT_CHAIN_PARA para = {};
  para.cbSize = sizeof(para);
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  if (::CertGetCertificateChain(nullptr, cert, nullptr, nullptr, &para, 0, nullptr, &chain) &&
      chain) {
    ChainPolicyError(chain);  // the result does not matter
    ::CertFreeCertificateChain(chain);
  }
  ::CertFreeCertificateContext(cert);
}

DWORD WINAPI WarmUp(void*) {
  std::lock_guard<std::mutex> one_at_a_time(g_check_lock);
  // Opening the root store loads it for the process; the check of the
  // executable loads the verification providers.
  HCERTSTORE root = ::CertOpenSystemStoreW(0, L"ROOT");
  wchar_t path[MAX_PATH] = {};
  const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (n > 0 && n < MAX_PATH) VerifyPublisherLocked(path);  // the result does not matter
  if (root) {
    WarmUpChainEngine(root);
    ::CertCloseStore(root, 0);
  }
  return 0;
}

}  // namespace

void StartPublisherCheckWarmUp() {
  static std::atomic<bool> started{false};
  if (started.exchange(true)) return;
  g_warm_up.store(::CreateThread(nullptr, 0, &WarmUp, nullptr, 0, nullptr));
}

void EndPublisherCheckWarmUp() {
  HANDLE thread = g_warm_up.exchange(nullptr);
  if (!thread) return;
  ::WaitForSingleObject(thread, kWarmUpWaitMs);
  ::CloseHandle(thread);
}
