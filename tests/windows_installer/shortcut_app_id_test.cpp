// The installer's shortcut stamping against a fake shell link that implements the real
// IPersistFile and IPropertyStore interfaces. Wine's shell link takes PKEY_AppUserModel_ID but does
// not write it into the file, so the calls are what can be checked here.
#include "shortcut_app_id.h"

#include <objidl.h>
#include <propkey.h>
#include <propsys.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// One answer for each step that can fail. All default to success, so a case names only the step it
// breaks.
struct Failures {
  HRESULT load = S_OK;
  HRESULT query_store = S_OK;
  HRESULT set_value = S_OK;
  HRESULT commit = S_OK;
  HRESULT save = S_OK;
};

// Any other key gets a text that no expected list contains, so stamping the wrong property fails
// the comparison.
std::wstring key_name(const PROPERTYKEY& key) {
  if (IsEqualPropertyKey(key, PKEY_AppUserModel_ID)) return L"AppUserModel.ID";
  return L"other key";
}

// Records each call as one line of text; answers with the configured failures.
class FakeShellLink final : public IPersistFile, public IPropertyStore {
 public:
  explicit FakeShellLink(Failures failures) : failures_(failures) {}
  // Compared as a whole list, so a missing, extra or misplaced call fails the case.
  std::vector<std::wstring> calls;

  // Both bases derive from IUnknown, so the cast has to pick one. IUnknown is answered through
  // IPersistFile each time, because COM expects one identity pointer per object.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPersistFile) ||
        IsEqualIID(iid, IID_IPersist))
      *out = static_cast<IPersistFile*>(this);
    else if (IsEqualIID(iid, IID_IPropertyStore)) {
      // Returns before AddRef with the output still null, so a refused query leaves no reference
      // to release. It is not recorded either, which is why that case expects only the load.
      if (FAILED(failures_.query_store)) return failures_.query_store;
      *out = static_cast<IPropertyStore*>(this);
    } else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  // Deletes nothing: the link is a local in main, and its count is read after the call.
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }
  ULONG refs() const { return refs_; }

  HRESULT STDMETHODCALLTYPE GetClassID(CLSID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsDirty() override { return S_FALSE; }
  // The mode is part of the record, so opening the shortcut for reading only would fail the
  // comparison.
  HRESULT STDMETHODCALLTYPE Load(LPCOLESTR name, DWORD mode) override {
    calls.push_back(L"Load " + std::wstring(name) +
                    (mode == STGM_READWRITE ? L" readwrite" : L" other mode"));
    return failures_.load;
  }
  // A null name means the file that was loaded, recorded as "(same file)".
  HRESULT STDMETHODCALLTYPE Save(LPCOLESTR name, BOOL remember) override {
    calls.push_back(std::wstring(L"Save ") + (name ? name : L"(same file)") +
                    (remember ? L" remember" : L""));
    return failures_.save;
  }
  HRESULT STDMETHODCALLTYPE SaveCompleted(LPCOLESTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR*) override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE GetCount(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAt(DWORD, PROPERTYKEY*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY, PROPVARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetValue(REFPROPERTYKEY key, REFPROPVARIANT value) override {
    // The type is tested before the pointer is read, since the value is a union.
    std::wstring text =
        value.vt == VT_LPWSTR && value.pwszVal ? value.pwszVal : L"(not a VT_LPWSTR)";
    calls.push_back(L"SetValue " + key_name(key) + L" = " + text);
    return failures_.set_value;
  }
  HRESULT STDMETHODCALLTYPE Commit() override {
    calls.push_back(L"Commit");
    return failures_.commit;
  }

 private:
  Failures failures_;
  // Starts at 1 for the test's own reference, so a balanced run ends at 1 again.
  ULONG refs_ = 1;
};

struct Case {
  const char* name;
  const wchar_t* app_id;
  Failures failures;
  HRESULT expected_result;
  std::vector<std::wstring> expected_calls;
};

const wchar_t* const kLink = L"C:\\Users\\p\\Start Menu\\Programs\\Starvane Companion.lnk";
// ERROR_ACCESS_DENIED is 5, which gives 0x80070005; the cases expect exactly this code back from
// the stamping.
const HRESULT kRefused = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);

std::wstring joined(const std::vector<std::wstring>& lines) {
  std::wstring out;
  for (const auto& line : lines) out += L"    " + line + L"\n";
  return out;
}

}  // namespace

// Runs every case on a link of its own and prints the calls of those that fail. The exit code is 0
// only when all pass.
int main() {
  const std::wstring load = std::wstring(L"Load ") + kLink + L" readwrite";
  const std::wstring set = L"SetValue AppUserModel.ID = com.starvane.companion";
  // Each failure cuts the full sequence of load, set, commit and save after the step that failed.
  // A failed commit, for instance, leaves three calls and no save.
  const Case cases[] = {
      {"stamps, commits, then saves in place",
       L"com.starvane.companion",
       {},
       S_OK,
       {load, set, L"Commit", L"Save (same file) remember"}},
      {"a shortcut that cannot be loaded is left alone",
       L"com.starvane.companion",
       {.load = kRefused},
       kRefused,
       {load}},
      {"a link without a property store is not saved",
       L"com.starvane.companion",
       {.query_store = E_NOINTERFACE},
       E_NOINTERFACE,
       {load}},
      {"a refused value is not committed or saved",
       L"com.starvane.companion",
       {.set_value = kRefused},
       kRefused,
       {load, set}},
      {"a failed commit is not saved",
       L"com.starvane.companion",
       {.commit = E_FAIL},
       E_FAIL,
       {load, set, L"Commit"}},
      {"a failed save is reported",
       L"com.starvane.companion",
       {.save = kRefused},
       kRefused,
       {load, set, L"Commit", L"Save (same file) remember"}},
      {"an empty identifier touches nothing", L"", {}, E_INVALIDARG, {}},
  };

  int passed = 0, failed = 0;
  for (const Case& c : cases) {
    FakeShellLink link(c.failures);
    HRESULT result = starvane::installer::stamp_app_id(&link, kLink, c.app_id);
    // The result and the calls are not enough: the count must be back at 1, so a reference leaked
    // on an error path fails the case too.
    bool ok = result == c.expected_result && link.calls == c.expected_calls && link.refs() == 1;
    if (ok) {
      ++passed;
      std::printf("ok    %s\n", c.name);
    } else {
      ++failed;
      // Prints the count less the test's own reference, so 0 means that nothing was leaked.
      std::printf(
          "FAIL  %s: result 0x%08lx (expected 0x%08lx), references left %lu\n  calls:\n%ls  "
          "expected:\n%ls",
          c.name, static_cast<unsigned long>(result), static_cast<unsigned long>(c.expected_result),
          static_cast<unsigned long>(link.refs() - 1), joined(link.calls).c_str(),
          joined(c.expected_calls).c_str());
    }
  }
  std::printf("shortcut_app_id: %d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
