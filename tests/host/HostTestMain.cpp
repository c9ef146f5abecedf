#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include "QuietXErrors.h"

// VST3 hosting needs the framework's message thread: the test thread is it.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    orvane::quietXErrors();
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
