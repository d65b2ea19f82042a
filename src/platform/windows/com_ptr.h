// Owns one reference to a COM (or Windows Runtime) object.
#pragma once

#include <unknwn.h>

#include "platform/windows/unique_owner.h"

namespace sv::platform::windows {

struct ReferenceRelease {
  template <class T>
  void operator()(T* object) const {
    object->Release();
  }
};

template <class T>
class ComPtr : public UniqueOwner<T*, ReferenceRelease> {
 public:
  T* operator->() const { return this->get(); }
  void** out_void() { return reinterpret_cast<void**>(this->out()); }
};

}  // namespace sv::platform::windows
