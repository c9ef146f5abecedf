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
#include <map>
#include <string>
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

TEST (Lv2Ui, TheEditorOpensOnTheHostsInstancePassesOnThePluginsOwnChangesAndCloses)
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

        // What the editor writes to the host's ports, by symbol.
        struct Writes
        {
            std::map<std::string, float> bySymbol;
            int wrongFormat = 0;
        } writes;
        const auto write = [] (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
        {
            auto& to = *static_cast<Writes*> (controller);
            const LilvPort* written = lilv_plugin_get_port_by_index (world().plugin, port);
            if (written == nullptr || size != sizeof (float) || format != 0)
            {
                ++to.wrongFormat;
                return;
            }
            to.bySymbol[lilv_node_as_string (lilv_port_get_symbol (world().plugin, written))] = *static_cast<const float*> (buffer);
        };

        // Before the editor opens, a restored state (the plug-in's own change) sets two
        // values, and the host moves one of the two ports afterwards: the editor owes the
        // host only the other.
        Lv2Strip earlier (48000.0, 256);
        earlier.setParameter ("drvType", 2.0f);
        earlier.setParameter ("width", 150.0f);
        earlier.process ({ std::vector<float> (64) }, 64);
        ASSERT_EQ (strip.restoreState (earlier.saveState()), LV2_STATE_SUCCESS);
        strip.process ({ std::vector<float> (64) }, 64);
        strip.setParameter ("width", 60.0f);
        strip.process ({ std::vector<float> (64) }, 64);

        LV2UI_Widget widget = nullptr;
        LV2UI_Handle handle = descriptor->instantiate (descriptor, pluginUri, bundle, write, &writes, &widget, features.data());
        ASSERT_NE (handle, nullptr);
        EXPECT_NE (widget, nullptr);

        // The host keeps running the plug-in and gives the editor its idle calls.
        const auto* idle = static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface));
        ASSERT_NE (idle, nullptr);
        const auto runAndIdle = [&] (int blocks)
        {
            for (int i = 0; i < blocks; ++i)
            {
                strip.process ({ noise (256, 0.5f, (unsigned) i) }, 256);
                EXPECT_EQ (idle->idle (handle), 0);
            }
        };
        runAndIdle (20);
        EXPECT_EQ (writes.bySymbol, (std::map<std::string, float> { { "drvType", 2.0f } }));
        strip.setParameter ("drvType", 2.0f);
        writes.bySymbol.clear();
        runAndIdle (3);
        EXPECT_TRUE (writes.bySymbol.empty());

        // What the host sets itself is not written back.
        strip.setParameter ("compThr", -33.0f);
        runAndIdle (3);
        EXPECT_TRUE (writes.bySymbol.empty());

        // The plug-in's own change (a state from elsewhere, as the preset box or A/B would
        // load one) reaches the host's ports: exactly the values that changed.
        Lv2Strip other (48000.0, 256);
        other.setParameter ("gateThr", -50.0f);
        other.setParameter ("compChar", 2.0f);
        other.process ({ std::vector<float> (64) }, 64);
        ASSERT_EQ (strip.restoreState (other.saveState()), LV2_STATE_SUCCESS);
        runAndIdle (3);
        EXPECT_EQ (writes.bySymbol, (std::map<std::string, float> {
                                        { "gateThr", -50.0f }, { "compChar", 2.0f }, { "compThr", -20.0f }, { "drvType", 0.0f }, { "width", 100.0f } }));
        EXPECT_EQ (writes.wrongFormat, 0);

        // The host's ports follow; nothing more is written, and the settings stay.
        for (const auto& [symbol, value] : writes.bySymbol)
            strip.setParameter (symbol, value);
        writes.bySymbol.clear();
        runAndIdle (3);
        EXPECT_TRUE (writes.bySymbol.empty());
        EXPECT_EQ (strip.pluginValues(), other.pluginValues());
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
