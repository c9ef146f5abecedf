// The plug-in's saved state as LV2 hosts keep it: a text property holding the state
// chunk in the framework's base-64 form ("<length>.<characters>"). A state that comes
// back damaged (a hand-edited or truncated session, a broken disk) is restored or
// refused, never read past its end or trusted for its length, and the plug-in keeps
// running; a refused state leaves the settings as they were.
//
// ORVANE_LV2_STATE_FUZZ_COUNT sets how many damaged states the fuzzing test restores
// (20000 by default).

#include "Lv2Fixture.h"

#include <lv2/atom/atom.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace orvane::test
{

namespace
{
    // The framework's base-64 alphabet: six bits per character, lowest bits first.
    constexpr const char* alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

    std::string characters (const std::vector<uint8_t>& bytes)
    {
        const size_t count = (bytes.size() * 8 + 5) / 6;
        std::string text;
        text.reserve (count);
        for (size_t i = 0; i < count; ++i)
        {
            int v = 0;
            for (int b = 0; b < 6; ++b)
            {
                const size_t bit = i * 6 + (size_t) b;
                if (bit / 8 < bytes.size())
                    v |= ((bytes[bit / 8] >> (bit % 8)) & 1) << b;
            }
            text += alphabet[v];
        }
        return text;
    }

    std::string encode (const std::vector<uint8_t>& bytes)
    {
        return std::to_string (bytes.size()) + "." + characters (bytes);
    }

    std::vector<uint8_t> decode (const std::string& text)
    {
        const auto dot = text.find ('.');
        std::vector<uint8_t> bytes ((size_t) std::stoul (text.substr (0, dot)), 0);
        size_t bit = 0;
        for (size_t i = dot + 1; i < text.size(); ++i, bit += 6)
        {
            const int v = (int) (std::strchr (alphabet, text[i]) - alphabet);
            for (int b = 0; b < 6; ++b)
                if ((bit + (size_t) b) / 8 < bytes.size() && ((v >> b) & 1) != 0)
                    bytes[(bit + (size_t) b) / 8] |= (uint8_t) (1 << ((bit + (size_t) b) % 8));
        }
        return bytes;
    }

    // The state's one text property, as the plug-in saved it.
    struct StateText
    {
        LV2_URID key = 0;
        std::string text;
    };

    StateText stateText (Lv2Strip& strip, const SavedState& state)
    {
        const auto key = strip.urids().id ((std::string (pluginUri) + ":StateString").c_str());
        const auto found = state.find (key);
        if (found == state.end() || found->second.value.empty())
            return {};
        const auto& v = found->second.value;
        return { key, std::string (v.begin(), v.end() - 1) }; // without the closing zero
    }

    SavedState withText (Lv2Strip& strip, LV2_URID key, const std::string& text)
    {
        SavedState state;
        state[key] = { strip.urids().id (LV2_ATOM__String), LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                       std::vector<uint8_t> (text.begin(), text.end()) };
        state[key].value.push_back (0);
        return state;
    }

    bool finiteAfterABlock (Lv2Strip& strip, unsigned seed)
    {
        const std::vector<std::vector<float>> in { noise (64, 0.5f, seed), noise (64, 0.5f, seed + 1) };
        for (const auto& channel : strip.process (in, 64))
            for (float v : channel)
                if (! std::isfinite (v))
                    return false;
        return true;
    }

    // An instance with settings of its own, and the state it saves.
    struct Configured
    {
        Lv2Strip strip { 48000.0, 64 };
        SavedState state;
        StateText text;

        Configured()
        {
            strip.setParameter ("compOn", 1.0f);
            strip.setParameter ("compThr", -33.0f);
            strip.setParameter ("consoleType", 1.0f);
            strip.setParameter ("eq2Gain", 4.5f);
            strip.process ({ std::vector<float> (64) }, 64);
            state = strip.saveState();
            text = stateText (strip, state);
        }
    };
} // namespace

// The saved text is what the test's own reading of the form expects, and it comes back
// whole: restored into a fresh instance, the state is saved again byte-identical.
TEST (Lv2State, RestoresWholeAndSavesAgainByteIdentical)
{
    ASSERT_NE (world().plugin, nullptr);
    Configured saved;
    ASSERT_FALSE (saved.text.text.empty());
    const auto chunk = decode (saved.text.text);
    ASSERT_GT (chunk.size(), 8u);
    EXPECT_EQ (std::string (chunk.begin(), chunk.begin() + 4), "VC2!");
    EXPECT_EQ (encode (chunk), saved.text.text);

    Lv2Strip fresh (48000.0, 64);
    ASSERT_EQ (fresh.restoreState (saved.state), LV2_STATE_SUCCESS);
    EXPECT_EQ (stateText (fresh, fresh.saveState()).text, saved.text.text);

    // The same through lilv's own state snapshot and its text, as a session keeps it.
    const auto session = saved.strip.saveStateAsText();
    ASSERT_NE (session.find ("StateString"), std::string::npos);
    Lv2Strip reopened (48000.0, 64);
    ASSERT_TRUE (reopened.restoreStateFromText (session));
    EXPECT_EQ (stateText (reopened, reopened.saveState()).text, saved.text.text);
}

// Length prefixes that do not fit the characters after them, and texts that are not the
// form at all: refused, the settings kept, the plug-in running. Before the entry checked
// the prefix, a negative one made the framework allocate without bound and threw out of
// the host's call.
TEST (Lv2State, ADamagedLengthPrefixIsRefusedAndTheSettingsKept)
{
    ASSERT_NE (world().plugin, nullptr);
    Configured saved;
    ASSERT_FALSE (saved.text.text.empty());
    const auto dot = saved.text.text.find ('.');
    const auto body = saved.text.text.substr (dot + 1);
    const auto length = decode (saved.text.text).size();
    const auto fitting = body.size() * 6 / 8;

    for (const std::string& damaged : {
             "-1." + body,
             "-" + std::to_string (length) + "." + body,
             "4294967295." + body,
             "4294967296." + body,
             "2147483647." + body,
             "99999999999999999999." + body,
             std::to_string (fitting + 1) + "." + body,
             std::to_string (length) + "." + body.substr (0, body.size() / 2),
             std::to_string (length) + ".",
             " " + std::to_string (length) + "." + body,
             "+" + std::to_string (length) + "." + body,
             "0x10." + body,
             "." + body,
             body,
             std::string(),
         })
    {
        SCOPED_TRACE (damaged.substr (0, 24));
        EXPECT_NE (saved.strip.restoreState (withText (saved.strip, saved.text.key, damaged)), LV2_STATE_SUCCESS);
        EXPECT_TRUE (finiteAfterABlock (saved.strip, 1));
        EXPECT_EQ (stateText (saved.strip, saved.strip.saveState()).text, saved.text.text);
    }

    // The same damage in a session's text, restored through lilv: the state is refused, and
    // the parameters come back through the ports' values the session holds beside it.
    auto session = saved.strip.saveStateAsText();
    const auto at = session.find (saved.text.text.substr (0, dot + 1));
    ASSERT_NE (at, std::string::npos);
    session.replace (at, dot, "-1");
    Lv2Strip reopened (48000.0, 64);
    reopened.restoreStateFromText (session);
    EXPECT_TRUE (finiteAfterABlock (reopened, 2));
    EXPECT_EQ (reopened.pluginValues(), saved.strip.pluginValues());
}

// Properties of the wrong type or size, a program number out of range, a text without its
// closing zero, and a consistent 100 MB text of noise: restored or refused, no crash, and
// no allocation sized by a length the bytes do not back.
TEST (Lv2State, OddPropertiesAndAHugeStateAreHandled)
{
    ASSERT_NE (world().plugin, nullptr);
    Configured saved;
    auto& strip = saved.strip;
    auto& urids = strip.urids();
    const auto programKey = urids.id ((std::string (pluginUri) + ":Program").c_str());

    const auto expectKept = [&] (const SavedState& state)
    {
        strip.restoreState (state);
        EXPECT_TRUE (finiteAfterABlock (strip, 3));
        EXPECT_EQ (stateText (strip, strip.saveState()).text, saved.text.text);
    };

    auto wrongType = saved.state;
    wrongType.begin()->second.type = urids.id (LV2_ATOM__Chunk);
    expectKept (wrongType);

    for (const int32_t program : { -1, 16, 1000000, INT32_MIN, INT32_MAX })
    {
        SavedState state;
        state[programKey] = { urids.id (LV2_ATOM__Int), LV2_STATE_IS_POD, std::vector<uint8_t> (sizeof (int32_t)) };
        std::memcpy (state[programKey].value.data(), &program, sizeof (program));
        expectKept (state);
    }
    SavedState oddProgram;
    oddProgram[programKey] = { urids.id (LV2_ATOM__Int), LV2_STATE_IS_POD, std::vector<uint8_t> (3, 1) };
    expectKept (oddProgram);

    // Without its closing zero the text ends where the host says it ends.
    auto unterminated = withText (strip, saved.text.key, saved.text.text);
    unterminated[saved.text.key].value.pop_back();
    EXPECT_EQ (strip.restoreState (unterminated), LV2_STATE_SUCCESS);
    EXPECT_EQ (stateText (strip, strip.saveState()).text, saved.text.text);

    std::mt19937 random (5);
    std::string huge = std::to_string (75u * 1000u * 1000u) + ".";
    huge.reserve (huge.size() + 100u * 1000u * 1000u);
    for (size_t i = 0; i < 100u * 1000u * 1000u; ++i)
        huge += alphabet[random() % 64];
    expectKept (withText (strip, saved.text.key, huge));
}

// Real states damaged in every way a file gets damaged, each restored and followed by a
// block of audio: the chunk inside cut, extended, overwritten and bit-flipped (then
// re-encoded), the text around it cut and extended, its length prefix changed, the whole
// replaced by noise. The original comes back byte-identical at every checkpoint.
TEST (Lv2State, FuzzedStatesAreRestoredOrRefused)
{
    ASSERT_NE (world().plugin, nullptr);
    const char* countSetting = std::getenv ("ORVANE_LV2_STATE_FUZZ_COUNT");
    const long count = countSetting != nullptr ? std::max (1L, std::atol (countSetting)) : 20000L;

    // Seeds: the defaults, two presets and a state of the test's own settings.
    Configured configured;
    auto& strip = configured.strip;
    std::vector<StateText> seeds { configured.text };
    for (const char* preset : { "Toms - Gated", "Drums - Parallel Crush" })
    {
        Lv2Strip source (48000.0, 64);
        source.applyPreset (world().preset (preset));
        seeds.push_back (stateText (source, source.saveState()));
    }
    {
        Lv2Strip source (48000.0, 64);
        seeds.push_back (stateText (source, source.saveState()));
    }
    for (const auto& seed : seeds)
        ASSERT_FALSE (seed.text.empty());

    std::mt19937 random (20240615);
    const auto below = [&random] (size_t n) { return n == 0 ? (size_t) 0 : (size_t) (random() % n); };
    const auto randomBytes = [&] (size_t n)
    {
        std::vector<uint8_t> bytes (n);
        for (auto& b : bytes)
            b = (uint8_t) random();
        return bytes;
    };

    long refused = 0;
    const auto started = std::chrono::steady_clock::now();
    for (long i = 0; i < count; ++i)
    {
        const auto& seed = seeds[below (seeds.size())];
        auto chunk = decode (seed.text);
        std::string text;
        const int kind = (int) below (10);
        switch (kind)
        {
            case 0: // bits flipped in the chunk
                for (size_t k = 1 + below (8); k > 0; --k)
                    chunk[below (chunk.size())] ^= (uint8_t) (1 << below (8));
                break;
            case 1: // bytes overwritten
                for (size_t k = 1 + below (16); k > 0; --k)
                    chunk[below (chunk.size())] = (uint8_t) random();
                break;
            case 2: // cut short
                chunk.resize (below (chunk.size()));
                break;
            case 3: // a section cut out
            {
                const size_t from = below (chunk.size()), to = from + below (chunk.size() - from + 1);
                chunk.erase (chunk.begin() + (long) from, chunk.begin() + (long) to);
                break;
            }
            case 4: // a section put in
            {
                const auto extra = randomBytes (1 + below (64));
                chunk.insert (chunk.begin() + (long) below (chunk.size() + 1), extra.begin(), extra.end());
                break;
            }
            case 5: // the chunk's own length field changed
            {
                const uint32_t field = below (3) == 0 ? (uint32_t) random() : (uint32_t) (chunk.size() - 8 + below (64) - 32);
                std::memcpy (chunk.data() + 4, &field, sizeof (field));
                break;
            }
            case 6: // noise instead of the chunk
                chunk = randomBytes (below (4096));
                break;
            default:
                break;
        }
        text = encode (chunk);
        switch (kind)
        {
            case 7: // the length prefix changed
            {
                const auto dot = text.find ('.');
                const long long stated = (long long) chunk.size();
                const long long choices[] = { stated + 1 + (long long) below (1000),
                                              stated - 1 - (long long) below (1000),
                                              0,
                                              -1,
                                              (long long) random() << 20,
                                              INT32_MAX,
                                              -(long long) random() };
                text.replace (0, dot, std::to_string (choices[below (7)]));
                break;
            }
            case 8: // the text cut or extended, with any bytes at all
            {
                if (below (2) == 0)
                    text.erase (below (text.size()), below (64));
                else
                {
                    const auto extra = randomBytes (1 + below (32));
                    text.insert (below (text.size() + 1), std::string (extra.begin(), extra.end()));
                }
                break;
            }
            case 9: // noise instead of the text
            {
                const auto bytes = randomBytes (below (512));
                text.assign (bytes.begin(), bytes.end());
                break;
            }
            default:
                break;
        }

        const auto before = stateText (strip, strip.saveState()).text;
        const auto status = strip.restoreState (withText (strip, seed.key, text));
        ASSERT_TRUE (finiteAfterABlock (strip, (unsigned) i)) << "state " << i;
        if (status != LV2_STATE_SUCCESS)
        {
            ++refused;
            ASSERT_EQ (stateText (strip, strip.saveState()).text, before) << "state " << i << " was refused but changed the settings";
        }

        if (i % 1000 == 999 || i == count - 1)
        {
            ASSERT_EQ (strip.restoreState (configured.state), LV2_STATE_SUCCESS);
            ASSERT_EQ (stateText (strip, strip.saveState()).text, configured.text.text) << "after state " << i;
        }
    }
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    std::printf ("[ fuzzing  ] %ld damaged states, %ld refused, %.0f states per second\n", count, refused, (double) count / seconds);
}

} // namespace orvane::test
