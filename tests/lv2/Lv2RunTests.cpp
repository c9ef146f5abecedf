// What hosts do around the plug-in's run: leave the optional side-chain unconnected,
// and deactivate and activate it again (an offline bounce, a session reopened).

#include "Lv2Fixture.h"

#include <lv2/atom/atom.h>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace orvane::test
{

namespace
{
    // Bursts of loud noise with quiet gaps: a gate keyed from it opens and closes.
    std::vector<float> bursts (int length, int period, unsigned seed)
    {
        auto x = noise (length, 0.5f, seed);
        for (int i = 0; i < length; ++i)
            if ((i / period) % 2 == 1)
                x[(size_t) i] *= 0.003f;
        return x;
    }

    void keyGateAndCompressor (Lv2Strip& strip, float keySource)
    {
        strip.setParameter ("gateOn", 1.0f);
        strip.setParameter ("gateThr", -30.0f);
        strip.setParameter ("gateRange", 60.0f);
        strip.setParameter ("gateKey", keySource);
        strip.setParameter ("compOn", 1.0f);
        strip.setParameter ("compThr", -30.0f);
        strip.setParameter ("compRatio", 8.0f);
        strip.setParameter ("compKey", keySource);
    }

    constexpr float internalKey = 0.0f, externalKey = 2.0f;

    bool identical (const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b)
    {
        return a.size() >= 2 && b.size() >= 2 && a[0] == b[0] && a[1] == b[1];
    }
} // namespace

// LV2 lets a host connect an optional port to NULL, or not connect it at all. The plug-in
// runs, at every rate and block size.
TEST (Lv2SideChain, PortsLeftUnconnectedRunAtEveryRateAndBlockSize)
{
    ASSERT_NE (world().plugin, nullptr);
    struct Case
    {
        double rate;
        int maxBlock, block;
    };
    for (const auto& c : { Case { 8000.0, 64, 1 }, Case { 44100.0, 512, 100 }, Case { 48000.0, 1024, 1024 }, Case { 96000.0, 256, 37 },
                           Case { 384000.0, 8192, 8192 } })
    {
        for (const auto mode : { SideChain::leftNull, SideChain::rightNull, SideChain::bothNull, SideChain::neverConnected })
        {
            Lv2Strip strip (c.rate, c.maxBlock, { mode });
            ASSERT_TRUE (strip.loaded());
            keyGateAndCompressor (strip, externalKey);
            const int length = std::max (4 * c.maxBlock, (int) (c.rate / 10));
            const std::vector<std::vector<float>> input { bursts (length, length / 8, 1), bursts (length, length / 8, 2) };
            const std::vector<std::vector<float>> key { noise (length, 0.9f, 3), noise (length, 0.9f, 4) };
            for (const auto& channel : strip.process (input, c.block, key))
                for (size_t i = 0; i < channel.size(); ++i)
                    ASSERT_TRUE (std::isfinite (channel[i])) << c.rate << " Hz, block " << c.block << ", sample " << i;
        }
    }
}

// With both side-chain ports unconnected there is no key, as with the side-chain bus
// disabled: a gate and compressor keyed External follow their own input, exactly as
// keyed Internal. With one port unconnected the other is the key, as a mono side-chain.
TEST (Lv2SideChain, AMissingKeyActsAsSilenceAndNoKeyFollowsTheOwnInput)
{
    ASSERT_NE (world().plugin, nullptr);
    const double rate = 48000.0;
    const int block = 256, length = 48000;
    const std::vector<std::vector<float>> input { bursts (length, 3000, 5), bursts (length, 3000, 6) };
    // A key of its own: loud where the input is quiet and the other way round.
    std::vector<std::vector<float>> key { bursts (length, 3000, 7), bursts (length, 3000, 8) };
    for (auto& channel : key)
        std::rotate (channel.begin(), channel.begin() + 3000, channel.end());
    const std::vector<std::vector<float>> silentKey { std::vector<float> ((size_t) length), std::vector<float> ((size_t) length) };

    const auto render = [&] (SideChain mode, float keySource, const std::vector<std::vector<float>>& sideChain)
    {
        Lv2Strip strip (rate, block, { mode });
        EXPECT_TRUE (strip.loaded());
        keyGateAndCompressor (strip, keySource);
        return strip.process (input, block, sideChain);
    };

    const auto ownInput = render (SideChain::connected, internalKey, key);
    EXPECT_TRUE (identical (render (SideChain::bothNull, externalKey, key), ownInput));
    EXPECT_TRUE (identical (render (SideChain::neverConnected, externalKey, key), ownInput));
    // A connected but silent key is a different thing: the gate stays shut.
    EXPECT_FALSE (identical (render (SideChain::connected, externalKey, silentKey), ownInput));

    // One port unconnected: the other channel alone keys, as if the missing one were silent.
    const std::vector<std::vector<float>> rightOnly { silentKey[0], key[1] };
    const std::vector<std::vector<float>> leftOnly { key[0], silentKey[1] };
    EXPECT_TRUE (identical (render (SideChain::leftNull, externalKey, key), render (SideChain::connected, externalKey, rightOnly)));
    EXPECT_TRUE (identical (render (SideChain::rightNull, externalKey, key), render (SideChain::connected, externalKey, leftOnly)));
    EXPECT_FALSE (identical (render (SideChain::leftNull, externalKey, key), ownInput));
}

// A host that runs longer blocks than the maximum it announced, with the side-chain
// unconnected: the plug-in's silent stand-in holds only the announced length, so the
// blocks go through in pieces of that length; the sound and the settings are those of a
// host that keeps to its maximum.
TEST (Lv2SideChain, BlocksLongerThanAnnouncedRunInPieces)
{
    ASSERT_NE (world().plugin, nullptr);
    const int announced = 256, length = 80 * announced;
    const std::vector<std::vector<float>> input { bursts (length, 1500, 21), bursts (length, 1500, 22) };

    const auto render = [&] (int block, std::map<std::string, double>& settings)
    {
        Lv2Strip strip (48000.0, announced, { SideChain::bothNull, 32768, true, block });
        EXPECT_TRUE (strip.loaded());
        keyGateAndCompressor (strip, externalKey);
        strip.process ({ std::vector<float> (64) }, 64);
        EXPECT_TRUE (strip.applyPreset (world().preset ("Toms - Gated")));
        const auto out = strip.process (input, block);
        EXPECT_TRUE (strip.takeSent().empty());
        settings = strip.pluginValues();
        return out;
    };

    std::map<std::string, double> inPieces, whole;
    EXPECT_TRUE (identical (render (4 * announced, inPieces), render (announced, whole)));
    EXPECT_EQ (inPieces, whole);
    EXPECT_EQ (whole["gateThr"], -32.0);
}

// Hosts deactivate and activate a plug-in before an offline bounce and when they reopen a
// session (instantiate, restore the state, activate). Each activation starts the signal
// path afresh, so the same material bounces bit-identically every time.
TEST (Lv2Activation, EveryActivationStartsTheSignalPathAfresh)
{
    ASSERT_NE (world().plugin, nullptr);
    const double rate = 44100.0;
    const int block = 512, length = 30000;
    const std::vector<std::vector<float>> material { bursts (length, 2500, 11), bursts (length, 2500, 12) };

    Lv2Strip first (rate, block);
    ASSERT_TRUE (first.loaded());
    // Analogue mode with its noise floor, every module on, filters and the output moved.
    first.setParameter ("mode", 1.0f);
    first.setParameter ("noise", -70.0f);
    first.setParameter ("channel", 17.0f);
    for (const char* id : { "gateOn", "trOn", "compOn", "dsOn", "drvOn" })
        first.setParameter (id, 1.0f);
    first.setParameter ("hpf", 120.0f);
    first.setParameter ("eq2Gain", 6.0f);
    first.setParameter ("outGain", -4.0f);
    first.setParameter ("width", 150.0f);
    first.process (material, block); // the session is played for a while
    const auto session = first.saveState();

    first.deactivate();
    first.activate();
    const auto bounce = first.process (material, block);
    first.deactivate();
    first.activate();
    const auto again = first.process (material, block);
    EXPECT_TRUE (identical (bounce, again));

    // The session reopened: a new instance restores the state before it is activated.
    Lv2Strip reopened (rate, block, { SideChain::connected, 32768, false });
    ASSERT_TRUE (reopened.loaded());
    ASSERT_EQ (reopened.restoreState (session), LV2_STATE_SUCCESS);
    reopened.activate();
    EXPECT_TRUE (identical (reopened.process (material, block), bounce));
}

} // namespace orvane::test
