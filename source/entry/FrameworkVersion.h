#pragma once

// The guards in this folder lean on the framework's plug-in clients as JUCE
// 7.0.5 builds them: its private VST3 state section, its LV2 state text, its
// VST3 component-controller link and the threads it calls the host from.
// Another version must be checked against them first; CMakeLists.txt beside
// this file refuses it as well.

#include <juce_core/juce_core.h>

static_assert (JUCE_MAJOR_VERSION == 7 && JUCE_MINOR_VERSION == 0 && JUCE_BUILDNUMBER == 5,
               "source/entry is written against JUCE 7.0.5: check its guards before building with another version");
