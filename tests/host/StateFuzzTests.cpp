// Damaged saved states through the host's IComponent::setState, as a DAW hands
// them over when it opens a project: the plug-in restores or refuses each one,
// reads nothing outside it, keeps its settings when it refuses, and goes on
// processing finite audio.

#include "HostFixture.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wextra"
#endif
#include <pluginterfaces/base/smartpointer.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <public.sdk/source/common/memorystream.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include <chrono>
#include <cmath>
#include <cstring>
#include <random>

namespace orvane::test
{

namespace
{
using Bytes = std::vector<std::uint8_t>;
using Steinberg::kResultOk;

constexpr char privateId[] = "JUCEPrivateData";
constexpr size_t idBytes = 15, lengthBytes = 8;

Bytes getState (Steinberg::Vst::IComponent& component)
{
    Steinberg::IPtr<Steinberg::MemoryStream> stream (new Steinberg::MemoryStream(), false);
    if (component.getState (stream) != kResultOk)
        return {};
    const auto* data = reinterpret_cast<const std::uint8_t*> (stream->getData());
    return Bytes (data, data + stream->getSize());
}

Steinberg::tresult setState (Steinberg::Vst::IComponent& component, const Bytes& state)
{
    // A block of exactly the state's size, so that the sanitizer sees any read past its end.
    Bytes copy (state);
    Steinberg::IPtr<Steinberg::MemoryStream> stream (
        new Steinberg::MemoryStream (copy.empty() ? nullptr : copy.data(), (Steinberg::TSize)copy.size()), false);
    return component.setState (stream);
}

bool endsInPrivateSection (const Bytes& state)
{
    return state.size() >= idBytes + lengthBytes && std::memcmp (state.data() + state.size() - idBytes, privateId, idBytes) == 0;
}

std::uint64_t sectionLength (const Bytes& state)
{
    std::uint64_t n = 0;
    std::memcpy (&n, state.data() + state.size() - idBytes - lengthBytes, 8); // little-endian machines only
    return n;
}

void setSectionLength (Bytes& state, std::uint64_t n)
{
    std::memcpy (state.data() + state.size() - idBytes - lengthBytes, &n, 8);
}

std::int64_t environmentNumber (const char* name, std::int64_t fallback)
{
    const auto text = juce::SystemStats::getEnvironmentVariable (name, {});
    return text.isNotEmpty() ? text.getLargeIntValue() : fallback;
}

//==============================================================================
// Damages real states in the ways saved projects get damaged, and a few more.
class Mutator
{
public:
    explicit Mutator (std::uint64_t seed) : random (seed) {}

    Bytes mutate (const Bytes& original, const std::vector<Bytes>& seeds)
    {
        Bytes s = original;
        switch (below (13))
        {
            case 0:
                s.resize (below (s.size() + 1));
                break; // truncated
            case 1:
                cut (s, nearEnd (s));
                break; // a section cut out, the end intact
            case 2:
                insert (s, nearEnd (s));
                break; // a section inserted, the end intact
            case 3:
                flipBits (s, nearEnd (s));
                break;
            case 4:
                overwrite (s, nearEnd (s));
                break;
            case 5:
                s = noise (below (2 * original.size() + 64));
                if (chance (2))
                    append (s, privateId);
                break;
            case 6:
                if (endsInPrivateSection (s))
                    setSectionLength (s, specialLength (s));
                break;
            case 7: // claims more or less than there is
                if (endsInPrivateSection (s))
                    setSectionLength (s, sectionLength (s) + (chance (2) ? 1 : -1) * (std::uint64_t) (1 + below (64)));
                break;
            case 8:
                if (s.size() >= 8)
                    std::memcpy (s.data() + 4, noise (4).data(), 4);
                break; // the chunk's own length
            case 9:    // the end of another state on this one
            {
                const auto& other = seeds[below (seeds.size())];
                s.resize (below (s.size() + 1));
                const auto tail = below (other.size() + 1);
                s.insert (s.end(), other.end() - (std::ptrdiff_t)tail, other.end());
                break;
            }
            case 10: // counts inside the private section
                if (endsInPrivateSection (s) && sectionLength (s) > 0 && sectionLength (s) < s.size())
                {
                    const auto start = s.size() - idBytes - lengthBytes - (size_t)sectionLength (s);
                    const std::uint8_t big[] = {0x04, 0xff, 0xff, 0xff, 0x7f};
                    const auto at = start + below ((size_t)sectionLength (s));
                    for (size_t k = 0; k < sizeof (big) && at + k < s.size(); ++k)
                        s[at + k] = big[k];
                }
                break;
            case 11:
                s = onlyTrailer (s);
                break;
            default: // several at once
                for (int k = 1 + (int)below (3); --k >= 0;)
                    s = mutate (s, seeds);
                break;
        }
        return s;
    }

    size_t below (size_t n) { return n == 0 ? 0 : (size_t)(random() % n); }
    bool chance (int oneIn) { return below ((size_t)oneIn) == 0; }

    Bytes noise (size_t count)
    {
        Bytes b (count);
        for (auto& x : b)
            x = (std::uint8_t)random();
        return b;
    }

private:
    // Half the damage lands in the last bytes, where the framework's section is.
    size_t nearEnd (const Bytes& s)
    {
        if (s.empty())
            return 0;
        return chance (2) ? s.size() - 1 - below (std::min<size_t> (s.size(), 96)) : below (s.size());
    }

    void cut (Bytes& s, size_t at)
    {
        if (s.empty())
            return;
        const auto count = 1 + below (chance (4) ? s.size() - at : std::min<size_t> (64, s.size() - at));
        s.erase (s.begin() + (std::ptrdiff_t)at, s.begin() + (std::ptrdiff_t)std::min (s.size(), at + count));
    }

    void insert (Bytes& s, size_t at)
    {
        const auto extra = noise (1 + below (chance (8) ? 4096 : 64));
        s.insert (s.begin() + (std::ptrdiff_t)std::min (at, s.size()), extra.begin(), extra.end());
    }

    void flipBits (Bytes& s, size_t at)
    {
        for (int k = 1 + (int)below (8); --k >= 0 && !s.empty();)
        {
            s[at] ^= (std::uint8_t) (1u << below (8));
            at = nearEnd (s);
        }
    }

    void overwrite (Bytes& s, size_t at)
    {
        for (int k = 1 + (int)below (16); --k >= 0 && !s.empty();)
        {
            s[at] = (std::uint8_t)random();
            at = chance (2) ? std::min (at + 1, s.size() - 1) : nearEnd (s);
        }
    }

    std::uint64_t specialLength (const Bytes& s)
    {
        const std::uint64_t size = s.size();
        const std::uint64_t choices[] = {0,
                                         size,
                                         size - idBytes - lengthBytes,
                                         size - idBytes - lengthBytes - 8,
                                         size - idBytes - lengthBytes - 7,
                                         size + 1,
                                         std::uint64_t (1) << 31,
                                         std::uint64_t (1) << 32,
                                         ~std::uint64_t (0),
                                         ~std::uint64_t (0) - 7,
                                         (std::uint64_t)random(),
                                         below (size)};
        return choices[below (std::size (choices))];
    }

    static void append (Bytes& s, const char* text) { s.insert (s.end(), text, text + std::strlen (text)); }

    // 8 zero bytes, the section, its length and the identifier: no plug-in chunk.
    static Bytes onlyTrailer (const Bytes& s)
    {
        if (!endsInPrivateSection (s) || sectionLength (s) + 31 > s.size())
            return s;
        return Bytes (s.end() - (std::ptrdiff_t) (sectionLength (s) + 31), s.end());
    }

    std::mt19937_64 random;
};

//==============================================================================
class HostStateFuzz : public HostedPlugin
{
protected:
    void SetUp() override
    {
        HostedPlugin::SetUp();
        ASSERT_NE (plugin, nullptr);
        ASSERT_NE (component(), nullptr);
        prepare (48000.0, block);
        noise = {testNoise (block, 0.5f, 7), testNoise (block, 0.5f, 8)};
    }

    Steinberg::Vst::IComponent& guarded() { return *component(); }

    // Real states: defaults, several factory programs, the host's bypass on,
    // and a saved state with slot B active and slot A filed.
    std::vector<Bytes> realStates()
    {
        std::vector<Bytes> states{getState (guarded())};
        for (const int program : {1, 3, 7, 11, 14})
        {
            plugin->setCurrentProgram (program);
            pumpMessageLoop();
            states.push_back (getState (guarded()));
        }

        if (auto* bypass = plugin->getBypassParameter())
        {
            bypass->setValueNotifyingHost (1.0f);
            process ({noise[0], noise[1]}, block); // the host hands the bypass over with a block
            states.push_back (getState (guarded()));
            bypass->setValueNotifyingHost (0.0f);
            process ({noise[0], noise[1]}, block);
        }

        juce::MemoryBlock slotB;
        if (juce::File (ORVANE_TEST_FIXTURES).getChildFile ("state-slot-b.bin").loadFileAsData (slotB))
        {
            const auto* b = static_cast<const std::uint8_t*> (slotB.getData());
            if (setState (guarded(), Bytes (b, b + slotB.getSize())) == kResultOk)
                states.push_back (getState (guarded()));
        }
        return states;
    }

    // One host block; false when the output is not finite.
    bool processBlockIsFinite()
    {
        const auto out = process ({noise[0], noise[1]}, block);
        for (const auto& channel : out)
            for (const auto x : channel)
                if (!std::isfinite (x))
                    return false;
        return true;
    }

    static void keepForReproduction (const Bytes& state, const juce::String& name)
    {
        const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
        file.replaceWithData (state.data(), state.size());
        ADD_FAILURE() << "state kept in " << file.getFullPathName();
    }

    static constexpr int block = 64;
    std::vector<std::vector<float>> noise;
};
} // namespace

// The framework's own section at the end of a state, damaged the ways a damaged
// project file has it: each state is refused (nothing changes) or restored.
TEST_F (HostStateFuzz, BadStatesAreRefusedOrRestoredAndNeverReadOutOfBounds)
{
    const auto seeds = realStates();
    ASSERT_GE (seeds.size(), 8u);
    for (const auto& s : seeds)
        ASSERT_TRUE (endsInPrivateSection (s));

    const auto real = seeds[1];
    ASSERT_EQ (setState (guarded(), real), kResultOk);
    ASSERT_TRUE (getState (guarded()) == real);

    auto withLength = [&] (std::uint64_t n)
    {
        auto s = real;
        setSectionLength (s, n);
        return s;
    };
    const auto n = sectionLength (real);
    Bytes onlyTrailer (real.end() - (std::ptrdiff_t) (n + 31), real.end());
    Bytes emptyTrailer (8, 0);
    emptyTrailer.insert (emptyTrailer.end(), 8, 0);
    emptyTrailer.insert (emptyTrailer.end(), privateId, privateId + idBytes);
    auto hugeCount = real; // the section's tree claiming 2^31 - 1 children
    hugeCount[hugeCount.size() - idBytes - lengthBytes - 1] = 0x04;
    hugeCount.insert (hugeCount.end() - (std::ptrdiff_t) (idBytes + lengthBytes), {0xff, 0xff, 0xff, 0x7f});
    setSectionLength (hugeCount, n + 4);
    Bytes hundredMegabytes (real.begin(), real.end() - (std::ptrdiff_t) (n + 31));
    hundredMegabytes.resize (100u << 20, 0);
    hundredMegabytes.insert (hundredMegabytes.end(), real.end() - (std::ptrdiff_t) (n + 31), real.end());
    auto partialCharacter = real; // the framework's decoder takes the byte after the end as the character's second
    partialCharacter.back() = 0xc3;

    struct Case
    {
        const char* what;
        Bytes state;
        bool restored;
    };
    const Case cases[] = {
        {"zero bytes", {}, false},
        {"only the framework's section", onlyTrailer, true},
        {"only an empty framework section", emptyTrailer, true},
        {"section length 0", withLength (0), true},
        {"section length = the state's size", withLength (real.size()), false},
        {"section length one more than fits", withLength (real.size() - 30), false},
        {"section length larger than the state", withLength (std::uint64_t (1) << 40), false},
        {"section length -1", withLength (~std::uint64_t (0)), false},
        {"section whose tree claims 2^31 children", hugeCount, false},
        {"100 MB state", hundredMegabytes, false},
        {"ends in the first byte of a two-byte character", partialCharacter, false},
        {"the real state again", real, true},
    };

    const auto before = getState (guarded());
    for (const auto& c : cases)
    {
        const auto result = setState (guarded(), c.state);
        EXPECT_TRUE (processBlockIsFinite()) << c.what;
        const auto after = getState (guarded());
        if (c.restored)
        {
            EXPECT_EQ (result, kResultOk) << c.what;
        }
        else
        {
            EXPECT_NE (result, kResultOk) << c.what;
            EXPECT_TRUE (after == before) << c.what << ": a refused state changed the settings";
        }
        // The settings of the real state survive whatever came in between.
        ASSERT_EQ (setState (guarded(), real), kResultOk);
        EXPECT_TRUE (getState (guarded()) == real) << c.what;
    }
}

// Mutated real states, ORVANE_STATE_FUZZ_COUNT of them (20,000 unless set), from
// ORVANE_STATE_FUZZ_SEED: each refused one leaves the saved state byte-identical,
// each restored one saves again and restores to the same bytes, every block after
// it is finite, and the real states still restore byte-identically at the end.
TEST_F (HostStateFuzz, MutatedRealStates)
{
    const auto seeds = realStates();
    ASSERT_GE (seeds.size(), 8u);

    const auto count = environmentNumber ("ORVANE_STATE_FUZZ_COUNT", 20000);
    const auto seed = (std::uint64_t)environmentNumber ("ORVANE_STATE_FUZZ_SEED", 19);
    Mutator mutator (seed);

    ASSERT_EQ (setState (guarded(), seeds[0]), kResultOk);
    auto current = getState (guarded());
    std::int64_t refused = 0, changed = 0, kept = 0, failures = 0;
    const auto start = std::chrono::steady_clock::now();

    for (std::int64_t i = 0; i < count && failures < 5; ++i)
    {
        const auto state = mutator.mutate (seeds[mutator.below (seeds.size())], seeds);
        const auto result = setState (guarded(), state);

        if (!processBlockIsFinite())
        {
            ++failures;
            keepForReproduction (state, "orvane-fuzz-nonfinite-" + juce::String (i) + ".bin");
        }

        auto after = getState (guarded());
        if (result != kResultOk)
        {
            ++refused;
            if (after != current)
            {
                ++failures;
                keepForReproduction (state, "orvane-fuzz-refused-" + juce::String (i) + ".bin");
            }
        }
        else if (after == current)
        {
            ++kept;
        }
        else
        {
            ++changed;
            // What was restored is a whole state: it saves and restores to the same bytes.
            if (after.empty() || setState (guarded(), after) != kResultOk || getState (guarded()) != after)
            {
                ++failures;
                keepForReproduction (state, "orvane-fuzz-roundtrip-" + juce::String (i) + ".bin");
                keepForReproduction (after, "orvane-fuzz-roundtrip-after-" + juce::String (i) + ".bin");
                keepForReproduction (getState (guarded()), "orvane-fuzz-roundtrip-again-" + juce::String (i) + ".bin");
                keepForReproduction (current, "orvane-fuzz-roundtrip-before-" + juce::String (i) + ".bin");
            }
        }
        current = std::move (after);

        // Now and then a real state again, which must come back exactly.
        if (i % 997 == 0)
        {
            const auto& real = seeds[mutator.below (seeds.size())];
            ASSERT_EQ (setState (guarded(), real), kResultOk);
            current = getState (guarded());
            ASSERT_TRUE (current == real) << "after " << i << " states";
        }
    }

    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    std::printf ("[ fuzz     ] %lld states in %.1f s (%.0f states/s, seed %llu): %lld refused, %lld restored, "
                 "%lld left the settings as they were\n",
                 (long long)count, seconds, (double)count / seconds, (unsigned long long)seed, (long long)refused, (long long)changed,
                 (long long)kept);
    EXPECT_EQ (failures, 0);

    for (const auto& real : seeds)
    {
        ASSERT_EQ (setState (guarded(), real), kResultOk);
        EXPECT_TRUE (getState (guarded()) == real);
    }
}

} // namespace orvane::test
