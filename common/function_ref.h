// A reference to something callable: an object pointer and a call through
// it, nothing allocated. It only refers to the callable, which must outlive
// it, so it binds to named objects only, never to a temporary.
#pragma once

namespace zvx {

template <typename Signature>
class FunctionRef;

template <typename R, typename... Args>
class FunctionRef<R(Args...)> {
 public:
  FunctionRef() = default;
  template <typename F>
  FunctionRef(F& callable)  // NOLINT: converts like a function pointer
      : object_(const_cast<void*>(static_cast<const void*>(&callable))), call_(&Call<F>) {}
  template <typename F>
  FunctionRef(F&&) = delete;

  explicit operator bool() const { return call_ != nullptr; }
  R operator()(Args... args) const { return call_(object_, static_cast<Args&&>(args)...); }

 private:
  template <typename F>
  static R Call(void* object, Args... args) {
    return (*static_cast<F*>(object))(static_cast<Args&&>(args)...);
  }

  void* object_ = nullptr;
  R (*call_)(void*, Args...) = nullptr;
};

}  // namespace zvx
