// Small pieces for implementing and holding COM objects: reference counting for our own objects,
// a handler object from a callable for the web view's one-method event and completion handlers,
// and taking a second reference or another interface of an object we are handed.
#pragma once

#include <unknwn.h>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

#include "platform/windows/com_ptr.h"

namespace sv::platform::windows {

// Another reference to `object`, held.
template <class T>
ComPtr<T> share(T* object) {
  ComPtr<T> held;
  if (object) {
    object->AddRef();
    *held.out() = object;
  }
  return held;
}

// `object`'s interface `iid`, or empty where it has none.
template <class T>
ComPtr<T> query(IUnknown* object, const IID& iid) {
  ComPtr<T> held;
  if (object) object->QueryInterface(iid, held.out_void());
  return held;
}

// Reference counting for an object of ours that implements `Interface`: it deletes itself when
// the last reference goes, as COM objects do. Made only through make_com, so every one starts
// owned by a ComPtr.
template <class Interface>
class ComObject : public Interface {
 public:
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;  // the last reference: COM objects end themselves
    return left;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> references_{1};
};

template <class T, class Interface = T, class... Args>
ComPtr<Interface> make_com(Args&&... args) {
  ComPtr<Interface> held;
  *held.out() = std::make_unique<T>(std::forward<Args>(args)...).release();
  return held;
}

// One of the SDK's handler interfaces (one Invoke method) answered by a callable.
template <class Interface, class... Args>
class Handler final : public ComObject<Interface> {
 public:
  Handler(const IID& iid, std::function<HRESULT(Args...)> invoke)
      : iid_(iid), invoke_(std::move(invoke)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == iid_) {
      this->AddRef();
      *out = static_cast<Interface*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return invoke_(args...); }

 private:
  const IID iid_;
  std::function<HRESULT(Args...)> invoke_;
};

template <class Interface, class Method = decltype(&Interface::Invoke)>
struct HandlerFor;
template <class Interface, class Class, class... Args>
struct HandlerFor<Interface, HRESULT (STDMETHODCALLTYPE Class::*)(Args...)> {
  using type = Handler<Interface, Args...>;
};

template <class Interface, class Function>
ComPtr<Interface> make_handler(const IID& iid, Function&& invoke) {
  using Type = typename HandlerFor<Interface>::type;
  return make_com<Type, Interface>(iid, std::forward<Function>(invoke));
}

}  // namespace sv::platform::windows
