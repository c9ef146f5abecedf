// Runs on Windows (under Wine here): the preset folder must be the user's
// roaming application-data folder, as the shell reports it, followed by
// Brenmark\Orvane\Presets. The expected base is read independently, from the
// APPDATA environment variable that Windows sets for every user session.

#include "processor/StripProcessor.h"

#include <cstdio>
#include <cstdlib>

int main()
{
    const auto folder = orvane::StripProcessor::presetFolder();
    const auto* appData = _wgetenv (L"APPDATA");
    if (appData == nullptr || *appData == 0)
    {
        std::printf ("APPDATA is not set\nRESULT: FAILED\n");
        return 1;
    }

    const auto expected = juce::File (juce::String (appData)).getChildFile ("Brenmark").getChildFile ("Orvane").getChildFile ("Presets");
    std::printf ("preset folder: %s\nexpected:      %s\n", folder.getFullPathName().toRawUTF8(), expected.getFullPathName().toRawUTF8());
    const bool ok = folder.getFullPathName().equalsIgnoreCase (expected.getFullPathName());
    std::printf (ok ? "RESULT: preset folder ok\n" : "RESULT: FAILED\n");
    return ok ? 0 : 1;
}
