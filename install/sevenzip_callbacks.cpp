/*
 * Implements the objects 7z.dll calls back while it opens and unpacks an archive: a file stream to
 * read from, a file stream to write to, and the open and extract callbacks. For each item the
 * library asks GetStream for a target, writes the data into it and reports the outcome to
 * SetOperationResult, which closes the file and then finishes or deletes it. The item's path,
 * attributes and time are members shared by these calls, so the items have to come one after
 * another. Each object deletes itself when its last reference is released.
 */
#include "install/sevenzip_callbacks.h"

#include <oleauto.h>

#include "base/logging.h"
#include "install/archive_path.h"
#include "utils/utils.h"

namespace {

using namespace sevenzip;

// Seek origins of the interface match the Win32 move methods (0, 1, 2).
HRESULT SeekFile(HANDLE file, INT64 offset, UINT32 origin, UINT64* position) {
  // The origin is unsigned, so this one test against FILE_END (2) lets only 0, 1 and 2 through.
  if (origin > FILE_END) return STG_E_INVALIDFUNCTION;
  LARGE_INTEGER distance, result;
  distance.QuadPart = offset;
  if (!::SetFilePointerEx(file, distance, &result, origin)) {
    return HRESULT_FROM_WIN32(::GetLastError());
  }
  if (position) *position = static_cast<UINT64>(result.QuadPart);
  return S_OK;
}

// Callers cast |object| to the wanted interface first: with several base interfaces each has its
// own address, and that address is what the library must receive. The added reference belongs to
// whoever asked.
template <class T>
HRESULT Answer(T* object, void** out) {
  *out = object;
  object->AddRef();
  return S_OK;
}

// Attribute values from 7-Zip may carry a Unix mode in the high word; only
// the Windows bits that a file can take are applied.
DWORD WindowsAttributes(uint32_t attrib) {
  // Example: 0x81A48020 has the extension bit set, so only the low 15 bits stay and 0x20 (archive)
  // is applied. A plain 0x10 (directory) becomes 0 and is replaced by FILE_ATTRIBUTE_NORMAL.
  if (attrib & kAttributeUnixExtension) attrib &= 0x7FFF;
  attrib &= ~static_cast<uint32_t>(FILE_ATTRIBUTE_DIRECTORY | kAttributeUnixExtension);
  return attrib ? attrib : FILE_ATTRIBUTE_NORMAL;
}

}  // namespace

// ---- CInFileStream ----

bool CInFileStream::Open(const std::wstring& path) {
  // Others may read the archive while it is open, but not write to or delete it.
  file_.Reset(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  return file_.IsValid();
}

HRESULT CInFileStream::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  // IUnknown is answered through the same base every time, because COM compares these pointers to
  // tell whether two interfaces belong to one object.
  if (iid == __uuidof(IUnknown) || iid == kIidSequentialInStream || iid == kIidInStream) {
    return Answer(static_cast<IInStream*>(this), out);
  }
  if (iid == kIidStreamGetSize) return Answer(static_cast<IStreamGetSize*>(this), out);
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG CInFileStream::Release() {
  // The count is kept in a local since no member may be touched after the delete.
  LONG left = refs_.ReleaseImpl();
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT CInFileStream::Read(void* data, UINT32 size, UINT32* processed) {
  DWORD got = 0;
  // At the end of the file ReadFile succeeds with 0 bytes; S_OK with a processed count of 0 is how
  // the library learns that the data are over.
  BOOL ok = ::ReadFile(file_.Get(), data, size, &got, nullptr);
  if (processed) *processed = got;
  return ok ? S_OK : HRESULT_FROM_WIN32(::GetLastError());
}

HRESULT CInFileStream::Seek(INT64 offset, UINT32 origin, UINT64* position) {
  return SeekFile(file_.Get(), offset, origin, position);
}

HRESULT CInFileStream::GetSize(UINT64* size) {
  LARGE_INTEGER value;
  if (!::GetFileSizeEx(file_.Get(), &value)) return HRESULT_FROM_WIN32(::GetLastError());
  *size = static_cast<UINT64>(value.QuadPart);
  return S_OK;
}

// ---- COutFileStream ----

HRESULT COutFileStream::Close() {
  // Take empties the member before the handle is closed, so a second Close finds nothing and the
  // handle is not closed twice.
  HANDLE file = file_.Take();
  if (file && !::CloseHandle(file)) return HRESULT_FROM_WIN32(::GetLastError());
  return S_OK;
}

HRESULT COutFileStream::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == __uuidof(IUnknown) || iid == kIidSequentialOutStream || iid == kIidOutStream) {
    return Answer(static_cast<IOutStream*>(this), out);
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG COutFileStream::Release() {
  LONG left = refs_.ReleaseImpl();
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT COutFileStream::Write(const void* data, UINT32 size, UINT32* processed) {
  DWORD written = 0;
  BOOL ok = ::WriteFile(file_.Get(), data, size, &written, nullptr);
  // Counts what really reached the file, including the part written before a failure.
  bytes_written_ += written;
  if (processed) *processed = written;
  return ok ? S_OK : HRESULT_FROM_WIN32(::GetLastError());
}

HRESULT COutFileStream::Seek(INT64 offset, UINT32 origin, UINT64* position) {
  return SeekFile(file_.Get(), offset, origin, position);
}

HRESULT COutFileStream::SetSize(UINT64 size) {
  // SetEndOfFile cuts or extends at the current position, so the position is saved, moved and put
  // back. With the position at 100 and a size of 4096, the file becomes 4096 bytes long and
  // writing goes on at 100. If SetEndOfFile fails, the position stays at the new size.
  UINT64 current = 0;
  HRESULT hr = SeekFile(file_.Get(), 0, FILE_CURRENT, &current);
  if (FAILED(hr)) return hr;
  hr = SeekFile(file_.Get(), static_cast<INT64>(size), FILE_BEGIN, nullptr);
  if (FAILED(hr)) return hr;
  if (!::SetEndOfFile(file_.Get())) return HRESULT_FROM_WIN32(::GetLastError());
  return SeekFile(file_.Get(), static_cast<INT64>(current), FILE_BEGIN, nullptr);
}

// ---- CArchiveOpenCallback ----

HRESULT CArchiveOpenCallback::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == __uuidof(IUnknown) || iid == kIidArchiveOpenCallback) {
    return Answer(static_cast<IArchiveOpenCallback*>(this), out);
  }
  // Answering this interface lets a password request reach the method below, where it is logged
  // and refused.
  if (iid == kIidCryptoGetTextPassword) {
    return Answer(static_cast<ICryptoGetTextPassword*>(this), out);
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG CArchiveOpenCallback::Release() {
  LONG left = refs_.ReleaseImpl();
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT CArchiveOpenCallback::CryptoGetTextPassword(BSTR*) {
  LOG(Error) << "CArchiveOpenCallback::CryptoGetTextPassword, encrypted archive refused";
  return E_ABORT;
}

// ---- CArchiveExtractCallback ----

CArchiveExtractCallback::CArchiveExtractCallback(IInArchive* archive,
                                                 const std::wstring& output_dir,
                                                 I7zExtractListener* listener)
    : output_dir_(output_dir), listener_(listener) {
  // Receive takes over a reference without adding one, so the callback's own is added first; the
  // caller keeps its own.
  archive->AddRef();
  *archive_.Receive() = archive;
}

// A file still open here never got its result: the extraction stopped in
// the middle of it, so it is incomplete.
CArchiveExtractCallback::~CArchiveExtractCallback() {
  if (out_file_) {
    // The file was opened without sharing, so it can be deleted only after its handle is closed.
    CloseOutput();
    ::DeleteFileW(full_path_.c_str());
  }
}

HRESULT CArchiveExtractCallback::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  // IArchiveExtractCallback derives from IProgress, so one pointer serves both ids.
  if (iid == __uuidof(IUnknown) || iid == kIidArchiveExtractCallback || iid == kIidProgress) {
    return Answer(static_cast<IArchiveExtractCallback*>(this), out);
  }
  if (iid == kIidCryptoGetTextPassword) {
    return Answer(static_cast<ICryptoGetTextPassword*>(this), out);
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG CArchiveExtractCallback::Release() {
  LONG left = refs_.ReleaseImpl();
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT CArchiveExtractCallback::SetTotal(UINT64 total) {
  if (listener_) listener_->OnTotal(total);
  return S_OK;
}

HRESULT CArchiveExtractCallback::SetCompleted(const UINT64* complete) {
  if (listener_ && complete) listener_->OnCompleted(*complete);
  return S_OK;
}

// Only sets flags and values, so GetStream must reset them before the call. An empty property
// means the archive does not store it and leaves the reset state; an unexpected type stops with
// E_FAIL. The accepted types own no memory, which is why |prop| is reused without clearing.
HRESULT CArchiveExtractCallback::ReadItemProperties(UINT32 index) {
  PROPVARIANT prop;
  ::PropVariantInit(&prop);
  HRESULT hr = archive_->GetProperty(index, kpidAttrib, &prop);
  if (FAILED(hr)) return hr;
  if (prop.vt == VT_UI4) {
    attrib_ = prop.ulVal;
    attrib_defined_ = true;
  } else if (prop.vt != VT_EMPTY) {
    ::PropVariantClear(&prop);
    return E_FAIL;
  }

  hr = archive_->GetProperty(index, kpidIsDir, &prop);
  if (FAILED(hr)) return hr;
  if (prop.vt == VT_BOOL) {
    is_dir_ = prop.boolVal != VARIANT_FALSE;
  } else if (prop.vt != VT_EMPTY) {
    ::PropVariantClear(&prop);
    return E_FAIL;
  }

  hr = archive_->GetProperty(index, kpidMTime, &prop);
  if (FAILED(hr)) return hr;
  if (prop.vt == VT_FILETIME) {
    mtime_ = prop.filetime;
    mtime_defined_ = true;
  } else if (prop.vt != VT_EMPTY) {
    ::PropVariantClear(&prop);
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CArchiveExtractCallback::GetStream(UINT32 index, ISequentialOutStream** out_stream,
                                           INT32 ask_extract_mode) {
  if (!out_stream) return E_POINTER;
  *out_stream = nullptr;
  // The previous item's state goes first. An item that is skipped or refused then leaves
  // full_path_ empty, and SetOperationResult cannot touch the earlier file.
  CloseOutput();
  item_path_.clear();
  full_path_.clear();
  attrib_defined_ = mtime_defined_ = is_dir_ = false;

  PROPVARIANT prop;
  ::PropVariantInit(&prop);
  HRESULT hr = archive_->GetProperty(index, kpidPath, &prop);
  if (FAILED(hr)) return hr;
  std::wstring name;
  if (prop.vt == VT_EMPTY) {
    name = L"[Content]";
  } else if (prop.vt == VT_BSTR) {
    // The length comes from the BSTR itself, so a name with an embedded null reaches the path
    // check uncut.
    if (prop.bstrVal) name.assign(prop.bstrVal, ::SysStringLen(prop.bstrVal));
    ::PropVariantClear(&prop);
  } else {
    ::PropVariantClear(&prop);
    return E_FAIL;
  }
  // Testing and skipping need no target: the library gets a null stream and nothing on disk
  // changes.
  if (ask_extract_mode != kAskExtract) return S_OK;

  hr = ReadItemProperties(index);
  if (FAILED(hr)) return hr;
  if (!archive_path::MakeRelativePath(name, &item_path_)) {
    LOG(Error) << "CArchiveExtractCallback::GetStream, item name refused: " << name;
    return E_FAIL;
  }
  full_path_ = output_dir_ + L"\\" + item_path_;
  while (full_path_.back() == L'\\') full_path_.pop_back();
  if (!archive_path::FitsPathLimits(full_path_, is_dir_)) {
    LOG(Error) << "CArchiveExtractCallback::GetStream, path too long: " << full_path_;
    // Cleared so that a later result call does not delete or change anything under the refused
    // path.
    full_path_.clear();
    return E_FAIL;
  }

  if (is_dir_) {
    // A failure is only logged; a file below this folder would then fail at its own creation and
    // end the extraction.
    if (!utils::CreateDirectoryTree(full_path_)) {
      LOG(Error) << "CArchiveExtractCallback::GetStream, create folder failed: " << full_path_;
    }
    return S_OK;
  }
  size_t slash = full_path_.find_last_of(L'\\');
  // An archive may list a file before its folder, or not list the folder at all.
  if (slash != std::wstring::npos) utils::CreateDirectoryTree(full_path_.substr(0, slash));

  // DeleteFileW fails on a read-only file, hence the reset of the attributes. A directory of the
  // same name cannot be deleted this way and ends the extraction.
  if (::GetFileAttributesW(full_path_.c_str()) != INVALID_FILE_ATTRIBUTES) {
    ::SetFileAttributesW(full_path_.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!::DeleteFileW(full_path_.c_str())) {
      LOG(Error) << "CArchiveExtractCallback::GetStream, delete failed: " << full_path_
                 << " error=" << ::GetLastError();
      return E_ABORT;
    }
  }
  HANDLE file = ::CreateFileW(full_path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    LOG(Error) << "CArchiveExtractCallback::GetStream, create failed: " << full_path_
               << " error=" << ::GetLastError();
    return E_ABORT;
  }
  out_file_ = new COutFileStream(file);
  *out_stream_.Receive() = out_file_;  // takes the creator's reference
  // The second reference is the library's. out_file_ itself is not counted and is valid only while
  // out_stream_ holds the object.
  out_file_->AddRef();
  *out_stream = out_file_;
  return S_OK;
}

HRESULT CArchiveExtractCallback::PrepareOperation(INT32 ask_extract_mode) {
  // Remembered for SetOperationResult, which deletes files or sets attributes only after a real
  // extraction.
  extract_mode_ = ask_extract_mode == kAskExtract;
  return S_OK;
}

HRESULT CArchiveExtractCallback::CloseOutput() {
  if (!out_file_) return S_OK;
  // Closed explicitly because the library may still hold its reference, and releasing ours would
  // then leave the file open. out_file_ is cleared before the release that may destroy the object.
  HRESULT hr = out_file_->Close();
  out_file_ = nullptr;
  out_stream_.Reset();
  return hr;
}

HRESULT CArchiveExtractCallback::SetOperationResult(INT32 op_result) {
  bool failed = op_result != kOpOk;
  if (failed) {
    // A damaged item does not stop the run: the return value reports only the closing of the file,
    // the remaining items are still unpacked, and Extract7zArchive fails at the end because of
    // this count.
    ++error_count_;
    LOG(Error) << "CArchiveExtractCallback::SetOperationResult, result " << op_result << ": "
               << item_path_;
  }
  HRESULT hr = S_OK;
  if (out_file_) {
    // Needs the open handle and comes after the last write, which would otherwise renew the time.
    // Creation and access times are left alone.
    if (mtime_defined_) ::SetFileTime(out_file_->handle(), nullptr, nullptr, &mtime_);
    hr = CloseOutput();
  }
  // Runs after the close, since the unshared file could not be deleted before it. Attributes come
  // last, so that read-only cannot get in the way of the writing.
  if (extract_mode_ && !full_path_.empty()) {
    if (failed && !is_dir_) {
      ::DeleteFileW(full_path_.c_str());  // no damaged file is left behind
    } else if (attrib_defined_) {
      ::SetFileAttributesW(full_path_.c_str(), WindowsAttributes(attrib_));
    }
  }
  return hr;
}

HRESULT CArchiveExtractCallback::CryptoGetTextPassword(BSTR* password) {
  if (!password_defined_) {
    LOG(Error) << "CArchiveExtractCallback::CryptoGetTextPassword, encrypted archive refused";
    return E_ABORT;
  }
  *password = ::SysAllocString(password_.c_str());
  // The string now belongs to the library, which has to free it; null means the allocation failed.
  return *password ? S_OK : E_OUTOFMEMORY;
}
