// orvane-widgetsheet OUT.png [--scale S] [--crop X,Y,W,H]
// Paints every control of the editor in each of its states, labelled, into one
// PNG, to check the look by eye against the drawing rules.

#include "ComponentSnapshot.h"
#include "ChainMeterRows.h"
#include "ControlRows.h"
#include "DisplayRows.h"
#include "WidgetSheet.h"

#include "look/StripLookAndFeel.h"
#include "processor/StripProcessor.h"

#include <iostream>

int main (int argc, char** argv)
{
    juce::String output;
    float scale = 1.0f;
    juce::Rectangle<int> crop;
    // A value option takes the next argument only when one remains. A second bare argument, or any
    // other argument starting with "-", is unknown and exits with 2.
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--scale" && i + 1 < argc)
            scale = juce::String (argv[++i]).getFloatValue();
        else if (arg == "--crop" && i + 1 < argc)
        {
            // Anything other than exactly four numbers leaves the crop empty, as does a zero or
            // negative width or height, and both cases exit with 2.
            const auto numbers = juce::StringArray::fromTokens (argv[++i], ",", "");
            if (numbers.size() == 4)
                crop = {numbers[0].getIntValue(), numbers[1].getIntValue(), numbers[2].getIntValue(), numbers[3].getIntValue()};
            if (crop.isEmpty())
            {
                std::cerr << "orvane-widgetsheet: --crop wants X,Y,W,H with a positive size\n";
                return 2;
            }
        }
        else if (output.isEmpty() && !arg.startsWith ("-"))
            output = arg;
        else
        {
            std::cerr << "orvane-widgetsheet: unknown argument " << arg << "\n";
            return 2;
        }
    }
    // The scale must be above 0 and at most 8. The negated form also rejects values that fail both
    // comparisons.
    if (output.isEmpty() || !(scale > 0.0f && scale <= 8.0f))
    {
        std::cerr << "usage: orvane-widgetsheet OUT.png [--scale S] [--crop X,Y,W,H]\n"
                     "  S from 0 to 8 (default 1); the crop is in the sheet's own pixels\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI framework;
    // The processor and the look and feel are declared before the sheet's block, so they outlive
    // the sheet built inside it.
    orvane::StripProcessor processor;
    orvane::StripLookAndFeel lookAndFeel;
    int result = 0;
    {
        orvane::WidgetSheet sheet;
        // Set on the sheet, so every child without a look and feel of its own paints with this
        // one.
        sheet.setLookAndFeel (&lookAndFeel);
        orvane::addControlRows (sheet, processor);
        orvane::addDisplayRows (sheet);
        orvane::addChainRows (sheet);
        orvane::addMeterRows (sheet);
        // Laid out after every row has been added, so all rows are placed together.
        sheet.layOut();

        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (output);
        auto image = orvane::renderComponent (sheet, scale);
        // The crop is in the sheet's pixels, so it is scaled, rounded and intersected with the
        // image. For example, a crop of 10,20,100,50 at scale 2 becomes 20,40,200,100. createCopy
        // gives the clipped part pixels of its own. A crop lying wholly outside leaves an empty
        // image, which writePng reports as a failure.
        if (!crop.isEmpty() && image.isValid())
            image = image.getClippedImage ((crop.toFloat() * scale).toNearestInt().getIntersection (image.getBounds())).createCopy();
        if (orvane::writePng (image, file))
            std::cout << "widget sheet: " << image.getWidth() << " x " << image.getHeight() << " -> " << file.getFullPathName() << "\n";
        else
        {
            std::cerr << "orvane-widgetsheet: cannot write " << file.getFullPathName() << "\n";
            result = 1;
        }
        // Detached before the sheet is destroyed at the end of this block, so no component still
        // refers to the look and feel when it is destroyed after it.
        sheet.setLookAndFeel (nullptr);
    }
    return result;
}
