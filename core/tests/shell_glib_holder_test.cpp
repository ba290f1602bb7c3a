// The GLib-family holders: each owned reference is let go exactly once, by
// whichever holder has it last, and never while someone else owns it.
#include <gtest/gtest.h>
#include <glib-object.h>

#include <utility>

#include "shell/gtk/glib_holder.hpp"

namespace {

// A plain GObject that notes its own end.
struct Watched {
  GObject* object = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
  bool finalized = false;
  Watched() {
    g_object_weak_ref(object, +[](gpointer done, GObject*) { *static_cast<bool*>(done) = true; }, &finalized);
  }
};

TEST(GlibHolder, LetsGoOfItsReferenceOnceWhereverItIsMoved) {
  Watched first, second;
  {
    GObjectRef<GObject> a(first.object);
    GObjectRef<GObject> b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(b.get(), first.object);

    GObjectRef<GObject> c(second.object);
    c = std::move(b);  // drops the second object, takes the first
    EXPECT_TRUE(second.finalized);
    EXPECT_FALSE(first.finalized);
    auto& same = c;
    c = std::move(same);
    EXPECT_FALSE(first.finalized);
  }
  EXPECT_TRUE(first.finalized);
}

TEST(GlibHolder, ReleaseHandsTheReferenceOver) {
  Watched watched;
  GObject* handed = nullptr;
  {
    GObjectRef<GObject> held(watched.object);
    handed = held.release();
  }
  EXPECT_FALSE(watched.finalized);
  g_object_unref(handed);
  EXPECT_TRUE(watched.finalized);
}

TEST(GlibHolder, AnOutParameterTakesTheHandleItIsGiven) {
  GErrorHolder error;
  g_set_error_literal(error.out(), G_FILE_ERROR, G_FILE_ERROR_NOENT, "first");
  ASSERT_TRUE(error);
  // Filled again: the first error is let go before, so the callee sees an empty slot.
  g_set_error_literal(error.out(), G_FILE_ERROR, G_FILE_ERROR_FAILED, "second");
  ASSERT_TRUE(error);
  EXPECT_STREQ(error.get()->message, "second");
}

}  // namespace
