#pragma once
// Owners for GLib-family handles: each holds one reference (or one allocation)
// and lets it go with the handle's own release function when it goes out of scope.
#include <glib-object.h>

#include <utility>

// Holds one owned T*: a transfer-full return, or a reference taken for the holder.
// A floating reference is sunk first (g_object_ref_sink, g_variant_ref_sink):
// holding one unsunk would let go of a reference nobody owns.
template <class T, auto Release>
class GlibHolder {
 public:
  GlibHolder() = default;
  explicit GlibHolder(T* owned) : held_(owned) {}
  ~GlibHolder() { reset(); }
  GlibHolder(GlibHolder&& other) noexcept : held_(other.release()) {}
  GlibHolder& operator=(GlibHolder&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  GlibHolder(const GlibHolder&) = delete;
  GlibHolder& operator=(const GlibHolder&) = delete;

  T* get() const { return held_; }
  explicit operator bool() const { return held_ != nullptr; }

  // Hands the reference over to the caller, who lets it go from then on.
  [[nodiscard]] T* release() { return std::exchange(held_, nullptr); }
  void reset(T* owned = nullptr) {
    if (T* old = std::exchange(held_, owned)) Release(old);
  }
  // For an out-parameter that hands back an owned handle, as GError** does.
  T** out() {
    reset();
    return &held_;
  }

 private:
  T* held_ = nullptr;
};

template <class T>
using GObjectRef = GlibHolder<T, g_object_unref>;
using GBytesRef = GlibHolder<GBytes, g_bytes_unref>;
using GVariantRef = GlibHolder<GVariant, g_variant_unref>;
using GUriRef = GlibHolder<GUri, g_uri_unref>;
using GErrorHolder = GlibHolder<GError, g_error_free>;
using GTextHolder = GlibHolder<char, g_free>;
