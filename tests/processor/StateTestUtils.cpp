/*
 * Helpers shared by the state tests. They redirect the per-user folders for a scope, move states
 * between processors, XML and the framework's binary chunk, and set or read parameters in their
 * plain units. The chunk helpers use the framework's copyXmlToBinary and getXmlFromBinary, so
 * tests build and read chunks exactly as the framework does.
 */
#include "StateTestUtils.h"

#include <cmath>
#include <cstdlib>

namespace orvane::test
{

namespace
{
    // Puts back the value saved before the scope, or removes the variable when it was not set
    // then.
    void setVariable (const char* name, bool had, const std::string& value)
    {
        if (had)
            setenv (name, value.c_str(), 1);
        else
            unsetenv (name);
    }
} // namespace

ScopedUserFolder::ScopedUserFolder()
{
    // A random name: CTest runs tests in parallel processes.
    folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                 .getChildFile ("orvane-user-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    folder.createDirectory();

    // Old values are saved before they are overwritten, so that the destructor can restore or
    // unset each one.
    if (const char* home = std::getenv ("HOME"))
        oldHome = home, hadHome = true;
    if (const char* config = std::getenv ("XDG_CONFIG_HOME"))
        oldConfig = config, hadConfig = true;

    setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", folder.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
}

ScopedUserFolder::~ScopedUserFolder()
{
    setVariable ("HOME", hadHome, oldHome);
    setVariable ("XDG_CONFIG_HOME", hadConfig, oldConfig);
    folder.deleteRecursively();
}

juce::MemoryBlock savedState (StripProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void setPlain (StripProcessor& p, const char* id, float plainValue)
{
    auto* parameter = p.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

float plain (const StripProcessor& p, int index)
{
    // Reads the raw stored value in the parameter's own units, not the 0 to 1 value a host sees.
    return p.rawValues[(size_t) index]->load();
}

void scrambleParameters (StripProcessor& p, int seed)
{
    juce::Random random (seed);
    for (auto* parameter : p.getParameters())
    {
        const float defaultValue = parameter->getDefaultValue();
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            // The round trip snaps the random value to the parameter's steps, so the comparison
            // with the default uses what the parameter will actually hold. A parameter whose 100
            // tries all land on its default is left unchanged.
            const float snapped = ranged->convertTo0to1 (ranged->convertFrom0to1 (random.nextFloat()));
            if (std::abs (snapped - defaultValue) > 1.0e-4f)
            {
                parameter->setValueNotifyingHost (snapped);
                break;
            }
        }
    }
}

juce::MemoryBlock chunkOf (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

juce::MemoryBlock chunkOf (const juce::String& xmlText)
{
    auto xml = juce::parseXML (xmlText);
    jassert (xml != nullptr);
    return chunkOf (*xml);
}

std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& chunk)
{
    return juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
}

juce::File fixture (const char* name)
{
    return juce::File (juce::String (ORVANE_TEST_FIXTURES)).getChildFile (name);
}

} // namespace orvane::test
