// What a loaded LV2 instance costs when nothing happens: the built bundle
// through lilv, as a Linux host loads it, instantiated and activated with no
// editor open and no audio running, the whole process's CPU time per second
// of waiting (the main thread only sleeps, so this is the plug-in's own
// threads). Reported before any instance, with one, and with four.
//
//   orvane-lv2-idle-bench [--seconds S]

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr const char* pluginUri = "urn:brenmark:orvane";

struct UridMap
{
    std::vector<std::string> uris;
    LV2_URID_Map map { this, [] (LV2_URID_Map_Handle handle, const char* uri) -> LV2_URID
                       {
                           auto& self = *static_cast<UridMap*> (handle);
                           for (size_t i = 0; i < self.uris.size(); ++i)
                               if (self.uris[i] == uri)
                                   return (LV2_URID) (i + 1);
                           self.uris.emplace_back (uri);
                           return (LV2_URID) self.uris.size();
                       } };
};

double processCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

// CPU milliseconds per second of wall time while the main thread sleeps.
double idleCost (double seconds)
{
    const double before = processCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
    const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    return (processCpuSeconds() - before) * 1000.0 / wall;
}

} // namespace

int main (int argc, char** argv)
{
    double seconds = 5.0;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp (argv[i], "--seconds") == 0)
            seconds = std::atof (argv[i + 1]);

    LilvWorld* world = lilv_world_new();
    LilvNode* bundle = lilv_new_file_uri (world, nullptr, ORVANE_BENCH_LV2_BUNDLE "/");
    lilv_world_load_specifications (world);
    lilv_world_load_bundle (world, bundle);
    LilvNode* uri = lilv_new_uri (world, pluginUri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
    if (plugin == nullptr)
    {
        std::fprintf (stderr, "orvane-lv2-idle-bench: %s not found in %s\n", pluginUri, ORVANE_BENCH_LV2_BUNDLE);
        return 1;
    }

    UridMap urids;
    const auto id = [&urids] (const char* u) { return urids.map.map (urids.map.handle, u); };
    int32_t maxBlock = 512, minBlock = 1;
    const LV2_URID intType = id (LV2_ATOM__Int);
    LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE, 0, id (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, id (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &minBlock },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    const LV2_Feature mapFeature { LV2_URID__map, &urids.map };
    const LV2_Feature optionsFeature { LV2_OPTIONS__options, options };
    const LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature* features[] = { &mapFeature, &optionsFeature, &boundedFeature, nullptr };

    std::printf ("LV2 instances idle, no editor: CPU ms per s over %.1f s\n", seconds);
    std::printf ("  none loaded   %7.3f\n", idleCost (seconds));

    std::vector<LilvInstance*> instances;
    for (int count : { 1, 4 })
    {
        while ((int) instances.size() < count)
        {
            LilvInstance* instance = lilv_plugin_instantiate (plugin, 48000.0, features);
            if (instance == nullptr)
            {
                std::fprintf (stderr, "orvane-lv2-idle-bench: the plug-in did not instantiate\n");
                return 1;
            }
            lilv_instance_activate (instance);
            instances.push_back (instance);
        }
        // What instantiation itself posted settles first.
        std::this_thread::sleep_for (std::chrono::milliseconds (500));
        std::printf ("  %d loaded      %7.3f\n", count, idleCost (seconds));
    }

    for (auto* instance : instances)
    {
        lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
    }
    lilv_node_free (uri);
    lilv_node_free (bundle);
    lilv_world_free (world);
    return 0;
}
