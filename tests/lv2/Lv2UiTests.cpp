// The plug-in's LV2 editor opened as an LV2 host opens it: the UI the bundle declares,
// loaded from its binary, embedded in a window of the host's, with access to the host's
// instance of the plug-in. Needs an X display (the test command runs it under Xvfb).

#include "Lv2Fixture.h"

#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

// Last: Xlib defines None and Bool as macros.
#include <X11/Xlib.h>

namespace orvane::test
{

namespace
{
    // As hosts do: an X error is reported, not fatal. (Without a window manager, as under
    // Xvfb, the framework asks for window-manager atoms that do not exist.)
    int xErrors = 0;
    int countXError (Display*, XErrorEvent*)
    {
        ++xErrors;
        return 0;
    }
} // namespace

TEST (Lv2Ui, TheEditorOpensOnTheHostsInstanceAndCloses)
{
    auto& w = world();
    ASSERT_NE (w.plugin, nullptr);
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        GTEST_SKIP() << "no X display";

    LilvUIs* uis = lilv_plugin_get_uis (w.plugin);
    ASSERT_EQ (lilv_uis_size (uis), 1u);
    const LilvUI* ui = lilv_uis_get (uis, lilv_uis_begin (uis));
    char* binary = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_binary_uri (ui)), nullptr);
    char* bundle = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_bundle_uri (ui)), nullptr);
    void* library = dlopen (binary, RTLD_NOW);
    ASSERT_NE (library, nullptr) << dlerror();
    const auto getDescriptor = reinterpret_cast<const LV2UI_Descriptor* (*) (uint32_t)> (dlsym (library, "lv2ui_descriptor"));
    ASSERT_NE (getDescriptor, nullptr);
    const LV2UI_Descriptor* descriptor = getDescriptor (0);
    ASSERT_NE (descriptor, nullptr);
    EXPECT_STREQ (descriptor->URI, lilv_node_as_uri (lilv_ui_get_uri (ui)));
    EXPECT_EQ (getDescriptor (1), nullptr);

    const auto previousHandler = XSetErrorHandler (countXError);
    const Window parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1200, 900, 0, 0, 0);
    XMapWindow (display, parent);
    XFlush (display);

    {
        Lv2Strip strip (48000.0, 256);
        ASSERT_TRUE (strip.loaded());
        const LV2_Feature mapFeature { LV2_URID__map, &strip.urids().map };
        const LV2_Feature instanceFeature { LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle (strip.lilvInstance()) };
        const LV2_Feature parentFeature { LV2_UI__parent, reinterpret_cast<void*> (parent) };
        const LV2_Feature idleFeature { LV2_UI__idleInterface, nullptr };
        const std::vector<const LV2_Feature*> features { &mapFeature, &instanceFeature, &parentFeature, &idleFeature, nullptr };

        LV2UI_Widget widget = nullptr;
        const auto write = [] (LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {};
        LV2UI_Handle handle = descriptor->instantiate (descriptor, pluginUri, bundle, write, nullptr, &widget, features.data());
        ASSERT_NE (handle, nullptr);
        EXPECT_NE (widget, nullptr);

        // The host keeps running the plug-in and gives the editor its idle calls.
        const auto* idle = static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface));
        ASSERT_NE (idle, nullptr);
        for (int i = 0; i < 20; ++i)
        {
            strip.process ({ noise (256, 0.5f, (unsigned) i) }, 256);
            EXPECT_EQ (idle->idle (handle), 0);
        }
        descriptor->cleanup (handle);
        strip.process ({ noise (256, 0.5f, 99) }, 256);
    }

    XDestroyWindow (display, parent);
    XCloseDisplay (display);
    XSetErrorHandler (previousHandler);
    if (xErrors > 0)
        std::printf ("[ x errors ] %d, none of them fatal\n", xErrors);
    lilv_free (binary);
    lilv_free (bundle);
    lilv_uis_free (uis);
}

} // namespace orvane::test
