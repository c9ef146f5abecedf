#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include "QuietXErrors.h"

// The framework's GUI for the whole run: the test thread is its message thread.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    orvane::quietXErrors();
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
