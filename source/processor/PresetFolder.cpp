#include "StripProcessor.h"

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #ifndef WIN32_LEAN_AND_MEAN
  #define WIN32_LEAN_AND_MEAN
 #endif
 #include <windows.h>
 #include <shlobj.h>
#endif

namespace orvane
{

namespace
{
    // The user's roaming application-data folder; an empty File when the system cannot say.
    juce::File userApplicationData()
    {
       #if JUCE_WINDOWS
        wchar_t path[MAX_PATH + 1] = {};
        if (SHGetSpecialFolderPathW (nullptr, path, CSIDL_APPDATA, FALSE))
            return juce::File (juce::String (path));
        return {};
       #else
        // The per-user application-data folder of this platform (~/.config on Linux).
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
       #endif
    }
} // namespace

juce::File StripProcessor::presetFolder()
{
    const auto base = userApplicationData();
    // Without a base folder presets are unavailable, rather than written somewhere relative.
    if (base.getFullPathName().isEmpty() || ! juce::File::isAbsolutePath (base.getFullPathName()))
        return {};
    return base.getChildFile ("Brenmark").getChildFile ("Orvane").getChildFile ("Presets");
}

} // namespace orvane
