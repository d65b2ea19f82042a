#include "shortcut_app_id.h"

#include <propkey.h>
#include <propsys.h>
#include <wrl/client.h>

namespace starvane::installer {

HRESULT stamp_app_id(IPersistFile* link, const wchar_t* path, const wchar_t* app_id) {
  if (link == nullptr || path == nullptr || app_id == nullptr || *app_id == L'\0')
    return E_INVALIDARG;
  if (HRESULT hr = link->Load(path, STGM_READWRITE); FAILED(hr)) return hr;

  Microsoft::WRL::ComPtr<IPropertyStore> store;
  if (HRESULT hr = link->QueryInterface(IID_PPV_ARGS(&store)); FAILED(hr)) return hr;

  // SetValue copies the value, so the string can stay ours; no PropVariantClear is owed.
  PROPVARIANT value{};
  value.vt = VT_LPWSTR;
  value.pwszVal = const_cast<wchar_t*>(app_id);
  if (HRESULT hr = store->SetValue(PKEY_AppUserModel_ID, value); FAILED(hr)) return hr;
  if (HRESULT hr = store->Commit(); FAILED(hr)) return hr;
  // Saving to the file it was loaded from (null name, remember it).
  return link->Save(nullptr, TRUE);
}

}  // namespace starvane::installer
