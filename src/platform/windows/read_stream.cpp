/*
 * Serves a byte string as a read-only COM stream. bytes_stream moves the bytes into a new object,
 * and from then on only the read position changes. Read and Seek share that position under a
 * mutex, while Stat needs no lock because it looks only at the constant bytes.
 */
#include "platform/windows/read_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>

#include "platform/windows/com_object.h"

namespace sv::platform::windows {
namespace {

// Read only. Free-threaded (agile): the web view calls it from its own threads without
// marshalling.
class ReadStream final : public ComObject<IStream> {
 public:
  explicit ReadStream(std::string bytes) : bytes_(std::move(bytes)) { make_marshaler(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // IAgileObject is a marker without methods of its own, so the IStream pointer can answer for
    // it. The caller owns the reference added here.
    if (iid == IID_IUnknown || iid == IID_IStream || iid == IID_ISequentialStream ||
        iid == IID_IAgileObject) {
      AddRef();
      *out = static_cast<IStream*>(this);
      return S_OK;
    }
    // Should creating the marshaler have failed, the pointer is null and the query ends in
    // E_NOINTERFACE.
    if (iid == IID_IMarshal && marshaler_) return marshaler_->QueryInterface(iid, out);
    return E_NOINTERFACE;
  }

  // With 10 bytes and the position at 8, a request for 4 copies 2, reports 2 and returns S_FALSE;
  // the next one reports 0.
  HRESULT STDMETHODCALLTYPE Read(void* into, ULONG size, ULONG* read) override {
    if (!into && size > 0) return STG_E_INVALIDPOINTER;
    ULONG count = 0;
    HRESULT result = read_bytes(static_cast<std::uint8_t*>(into), size, count);
    if (read) *read = count;
    return result;
  }

  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin,
                                 ULARGE_INTEGER* position) override {
    std::lock_guard lock(mutex_);
    long long target = 0;
    switch (origin) {
      case STREAM_SEEK_SET:
        target = move.QuadPart;
        break;
      case STREAM_SEEK_CUR:
        target = static_cast<long long>(offset_) + move.QuadPart;
        break;
      case STREAM_SEEK_END:
        target = static_cast<long long>(bytes_.size()) + move.QuadPart;
        break;
      default:
        return STG_E_INVALIDFUNCTION;
    }
    // With 10 bytes, -4 from the end lands on 6, and -7 from there gives -1, which is refused with
    // the position unchanged. A target past the end is accepted, and reads there yield nothing.
    if (target < 0) return STG_E_INVALIDFUNCTION;
    offset_ = static_cast<unsigned long long>(target);
    if (position) position->QuadPart = offset_;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
    // Clearing the structure leaves the name null whatever the flag asks for, so the caller has no
    // string to free.
    if (!stat) return STG_E_INVALIDPOINTER;
    *stat = STATSTG{};
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = bytes_.size();
    stat->grfMode = STGM_READ;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override {
    return STG_E_ACCESSDENIED;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*,
                                   ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  // Nothing is ever pending in a read-only stream, so committing and reverting succeed without
  // doing anything.
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

 private:
  void make_marshaler() {
    ::CoCreateFreeThreadedMarshaler(static_cast<IStream*>(this), marshaler_.out());
  }

  HRESULT read_bytes(std::uint8_t* into, ULONG size, ULONG& count) {
    std::lock_guard lock(mutex_);
    // The comparison comes first because the subtraction is unsigned and would wrap to a huge
    // count after a seek past the end.
    const unsigned long long left = offset_ < bytes_.size() ? bytes_.size() - offset_ : 0;
    count = static_cast<ULONG>(std::min<unsigned long long>(left, size));
    if (count > 0) std::memcpy(into, bytes_.data() + offset_, count);
    offset_ += count;
    return count == size ? S_OK : S_FALSE;
  }

  // Guards offset_.
  std::mutex mutex_;
  const std::string bytes_;
  unsigned long long offset_ = 0;
  ComPtr<IUnknown> marshaler_;
};

}  // namespace

ComPtr<IStream> bytes_stream(std::string bytes) {
  return make_com<ReadStream, IStream>(std::move(bytes));
}

}  // namespace sv::platform::windows
