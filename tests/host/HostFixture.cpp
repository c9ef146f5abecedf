/*
 * Loads the built VST3 bundle for each test and drives it as a host does. SetUp loads the
 * instance, prepare sets the bus layout and rate, and process pushes whole signals through in
 * host-sized blocks. setParameter changes parameters by display name through the plug-in's own
 * text parsing. process sizes its buffer from the layout, so prepare must run first.
 */
#include "HostFixture.h"

namespace orvane::test
{

juce::File HostedPlugin::bundle()
{
    // Another bundle (an installed one, an older build) can be tested in its place.
    const auto other = juce::SystemStats::getEnvironmentVariable ("ORVANE_TEST_VST3_BUNDLE", {});
    // A non-empty environment variable wins over the path compiled in.
    return juce::File (other.isNotEmpty() ? other : juce::String (ORVANE_TEST_VST3_BUNDLE));
}

Steinberg::Vst::IComponent* HostedPlugin::component() const
{
    struct Visitor : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { found = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* found = nullptr;
    } visitor;
    // found stays null when the instance does not visit as a VST3 client.
    plugin->getExtensions (visitor);
    return visitor.found;
}

void HostedPlugin::SetUp()
{
    juce::PluginDescription description;
    juce::String error;
    plugin = host::loadVst3 (bundle(), 48000.0, 512, description, error);
    ASSERT_NE (plugin, nullptr) << error;
}

void HostedPlugin::TearDown()
{
    // SetUp can fail and leave plugin null, so resources are released only when an instance was
    // loaded.
    if (plugin != nullptr)
        plugin->releaseResources();
    plugin.reset();
}

void HostedPlugin::prepare (double sampleRate, int maximumBlock, int inChannels, int outChannels, int sideChainChannels)
{
    // Resources are released first so the layout changes on an unprepared instance; a refused
    // layout stops the test before prepareToPlay.
    plugin->releaseResources();
    ASSERT_TRUE (host::setLayout (*plugin, inChannels, outChannels, sideChainChannels));
    plugin->prepareToPlay (sampleRate, maximumBlock);
}

std::vector<std::vector<float>> HostedPlugin::process (const std::vector<std::vector<float>>& input, int hostBlock,
                                                       const std::vector<std::vector<float>>& sideChain)
{
    // The length comes from the first input channel, so other channels must be at least as long.
    // Empty input gives zero-length output channels.
    const int total = input.empty() ? 0 : (int) input[0].size();
    const int channels = host::processBufferChannels (*plugin);
    const int outChannels = plugin->getMainBusNumOutputChannels();
    std::vector<std::vector<float>> output ((size_t) outChannels, std::vector<float> ((size_t) total));
    juce::AudioBuffer<float> buffer (channels, hostBlock);
    juce::MidiBuffer midi;

    // The last block may be short: 20000 samples in 512-sample blocks makes 39 full blocks and one
    // of 32.
    for (int start = 0; start < total; start += hostBlock)
    {
        const int len = juce::jmin (hostBlock, total - start);
        buffer.setSize (channels, len, false, false, true);
        // The buffer is cleared each block so that channels with no input get silence instead of
        // the previous block's output.
        buffer.clear();
        for (size_t ch = 0; ch < input.size(); ++ch)
            buffer.copyFrom ((int) ch, 0, input[ch].data() + start, len);
        for (size_t ch = 0; ch < sideChain.size(); ++ch)
            buffer.copyFrom (plugin->getChannelIndexInProcessBlockBuffer (true, 1, (int) ch), 0, sideChain[ch].data() + start, len);
        plugin->processBlock (buffer, midi);
        for (int ch = 0; ch < outChannels; ++ch)
            std::copy (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + len, output[(size_t) ch].begin() + start);
    }
    return output;
}

juce::AudioProcessorParameter* HostedPlugin::parameterNamed (const juce::String& name) const
{
    for (auto* p : plugin->getParameters())
        if (p->getName (128) == name)
            return p;
    return nullptr;
}

void HostedPlugin::setParameter (const juce::String& name, const juce::String& text)
{
    auto* parameter = parameterNamed (name);
    ASSERT_NE (parameter, nullptr) << name.toStdString();
    // The host's own route: the plug-in parses the text into its normalised value.
    parameter->setValueNotifyingHost (parameter->getValueForText (text));
}

void HostedPlugin::setParameter (const juce::String& name, float plainValue)
{
    // The number goes through its text, for example -9 for -9.0f, so both overloads take the
    // host's parsing route.
    setParameter (name, juce::String (plainValue));
}

std::vector<float> testNoise (int length, float amplitude, unsigned seed)
{
    // A fixed seed gives the same noise on every run, with values in [-amplitude, amplitude).
    juce::Random random ((juce::int64) seed);
    std::vector<float> x ((size_t) length);
    for (auto& v : x)
        v = (random.nextFloat() * 2.0f - 1.0f) * amplitude;
    return x;
}

} // namespace orvane::test
