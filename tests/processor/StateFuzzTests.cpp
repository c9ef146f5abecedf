// Feeds many thousands of mutated, truncated and random state chunks and preset
// files to the processor. Nothing may crash (this suite also runs under
// AddressSanitizer and UndefinedBehaviorSanitizer), a rejected input must leave
// every setting exactly as it was, an accepted one must leave sane settings, and
// the audio thread must not allocate after any of them.

#include "AllocationCounter.h"
#include "StateTestUtils.h"
#include "processor/StateXml.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace orvane
{

using namespace test;

namespace
{
    using Bytes = std::vector<char>;

    // Copies the block's bytes into a vector, so that states can be compared with == and changed
    // byte by byte.
    Bytes bytesOf (const juce::MemoryBlock& block)
    {
        const auto* data = static_cast<const char*> (block.getData());
        return Bytes (data, data + block.getSize());
    }

    // Frames the XML as the framework's binary chunk through chunkOf, so that XML mutations reach
    // the processor the same way a host chunk does.
    Bytes chunkBytes (const juce::XmlElement& xml)
    {
        return bytesOf (chunkOf (xml));
    }

    // What the processor should accept, worked out independently of it: the
    // chunk's header, then XML that parses with the settings root (bytes that are
    // not UTF-8 read as U+FFFD, without which the framework's parser may not return).
    bool chunkShouldBeAccepted (const Bytes& chunk)
    {
        // The header is four magic bytes plus a four-byte length, so a chunk of eight bytes or
        // fewer holds no text at all.
        if (chunk.size() <= 8)
            return false;
        if (std::memcmp (chunk.data(), "VC2!", 4) != 0)
            return false;
        // The length is read little-endian and cast to signed, so a stated 0x80000000 or above
        // counts as negative and is rejected together with zero.
        const auto stated = (juce::int32) juce::ByteOrder::littleEndianInt (chunk.data() + 4);
        if (stated <= 0)
            return false;
        // Reads no more than the chunk holds. With a stated 0x7fffffff and 100 bytes after the
        // header, length is 100. The subtraction cannot wrap, because the size is above 8 here.
        const size_t length = std::min ((size_t) stated, chunk.size() - 8);
        std::string text (chunk.data() + 8, length);
        // Four zero bytes after the text give the decoder a terminator even when the text ends
        // partway through a multi-byte character.
        text.append (4, '\0');
        auto xml = juce::parseXML (withValidUtf8 (juce::String::fromUTF8 (text.data(), (int) length)));
        return xml != nullptr && xml->hasTagName ("Orvane");
    }

    bool fileShouldBeAccepted (const Bytes& file)
    {
        // An empty file is rejected at once. The four zero bytes appended below lie outside the
        // size handed to the decoder, and give it a terminator when the data ends mid-character.
        if (file.empty())
            return false;
        Bytes padded (file);
        padded.insert (padded.end(), 4, '\0');
        // createStringFromData picks the encoding from a byte-order mark. The UTF-8 mark and
        // UTF-16 cases at the end of the preset test depend on this.
        auto xml = juce::parseXML (withValidUtf8 (juce::String::createStringFromData (padded.data(), (int) file.size())));
        return xml != nullptr && xml->hasTagName ("Orvane");
    }

    // A processor far from its defaults: scrambled values, a custom order, slot B
    // active with A filed, a program and a name.
    Bytes richBaseline()
    {
        StripProcessor p;
        p.setCurrentProgram (9);
        scrambleParameters (p, 11);
        p.setModuleOrder (parseOrder ("314250"));
        // The first switch to slot B files A's settings as the other slot. The second scramble and
        // order then make B differ from A, so the chunk carries two full settings trees for the
        // mutations to break.
        p.selectSlot (1);
        scrambleParameters (p, 12);
        p.setModuleOrder (parseOrder ("052143"));
        return bytesOf (savedState (p));
    }

    class StateFuzz : public testing::Test
    {
    protected:
        // The baseline comes from a separate processor. The fixture's processor is then prepared
        // for 48 kHz and 256-sample blocks, matching the 2 by 256 buffer that
        // expectQuietAudioThread fills.
        void SetUp() override
        {
            baseline = richBaseline();
            processor.prepareToPlay (48000.0, 256);
            restoreBaseline();
            audio.setSize (2, 256);
        }

        void restoreBaseline()
        {
            processor.setStateInformation (baseline.data(), (int) baseline.size());
        }

        // Checks what one input did, then brings the baseline back when it changed anything.
        void check (bool accepted, const Bytes& before, const std::string& label)
        {
            // The state is read before anything else touches the processor, so that it reflects
            // only the input under test.
            const auto after = bytesOf (savedState (processor));
            if (! accepted)
            {
                ++rejected;
                // An ASSERT in a helper leaves only this method. Each caller checks
                // HasFatalFailure after every input to stop its loop.
                ASSERT_TRUE (after == before) << label << ": a rejected input changed the settings";
            }
            else
            {
                ++acceptedCount;
                expectSaneSettings (label);
                // Saving what was restored and restoring it again changes nothing.
                processor.setStateInformation (after.data(), (int) after.size());
                const auto again = bytesOf (savedState (processor));
                ASSERT_TRUE (again == after) << label << ": restore is not idempotent\n"
                                             << std::string (after.begin() + 8, after.end()) << "\n"
                                             << std::string (again.begin() + 8, again.end());
            }

            expectQuietAudioThread (label);

            // Only inputs that changed the settings pay for a restore, and every input still
            // starts from the rich baseline.
            if (after != before)
                restoreBaseline();
        }

        // The values are read through plain(), in the parameters' own units. For example, an order
        // of "314250" sorts to "012345" and passes, while "012344" stays "012344" and fails, as
        // does any order that is not a permutation of the six modules.
        void expectSaneSettings (const std::string& label)
        {
            const auto& params = processor.getParameters();
            for (int i = 0; i < numParameters; ++i)
            {
                auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
                const float value = plain (processor, i);
                const auto& range = ranged->getNormalisableRange();
                ASSERT_TRUE (std::isfinite (value) && value >= range.start && value <= range.end)
                    << label << ": " << parameterIds[i] << " = " << value;
            }
            auto order = formatOrder (processor.getModuleOrder());
            std::sort (order.begin(), order.end());
            ASSERT_EQ (order, "012345") << label;
            ASSERT_TRUE (processor.getActiveSlot() == 0 || processor.getActiveSlot() == 1) << label;
            ASSERT_TRUE (processor.getCurrentProgram() >= -1 && processor.getCurrentProgram() < 16) << label;
            ASSERT_TRUE (processor.parameters.state.hasType ("Orvane")) << label;
        }

        void expectQuietAudioThread (const std::string& label)
        {
            // A half-amplitude sine, shifted by seven samples on the second channel, gives the
            // processor an input that is not silent and differs between the two channels.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < audio.getNumSamples(); ++i)
                    audio.setSample (ch, i, 0.5f * std::sin (0.05f * (float) (i + 7 * ch)));

            long allocations = 0;
            {
                ScopedAllocationCounter counter;
                processor.processBlock (audio, midi);
                // The count is taken while the counter is still in scope, before its destructor
                // runs.
                allocations = counter.count();
            }
            ASSERT_EQ (allocations, 0) << label << ": processBlock allocated after a restore";
            // Values that are not finite after a restore would show up here as NaN or infinite
            // output samples.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < audio.getNumSamples(); ++i)
                    ASSERT_TRUE (std::isfinite (audio.getSample (ch, i))) << label;
        }

        void feedChunk (const Bytes& chunk, const std::string& label, int expectation = -1)
        {
            const auto before = bytesOf (savedState (processor));
            // An expectation of -1 lets the independent check decide. An expectation of 0 or 1
            // forces rejected or accepted.
            const bool accepted = expectation < 0 ? chunkShouldBeAccepted (chunk) : expectation == 1;
            // An empty chunk is passed as a null pointer with size zero.
            processor.setStateInformation (chunk.empty() ? nullptr : chunk.data(), (int) chunk.size());
            check (accepted, before, label);
        }

        Bytes baseline;
        StripProcessor processor;
        juce::AudioBuffer<float> audio;
        juce::MidiBuffer midi;
        // check tallies these, and the first test uses them to require more than 1000 of each.
        int rejected = 0, acceptedCount = 0;
    };

    juce::String randomJunkValue (juce::Random& random)
    {
        static const char* const junk[] = { "",      "abc",    "nan",  "-nan", "inf",   "-inf",  "1e999", "-1e999", "1e-999",
                                            "0x10",  "--1",    "+",    ".",    "1.2.3", "  ",    "\t7",   "9e9",    "-9e9",
                                            "12abc", "\xc3\xa9", "0",  "-0",   "1",     "100000" };
        // One value in four is a finite number in [-100, 100). The rest come from the fixed list:
        // empty, non-finite spellings, exponents that overflow or underflow, hex, stray signs,
        // trailing letters and white space.
        if (random.nextInt (4) == 0)
            return juce::String (random.nextDouble() * 200.0 - 100.0);
        return juce::String::fromUTF8 (junk[random.nextInt ((int) std::size (junk))]);
    }

    juce::String randomOrder (juce::Random& random)
    {
        // The length runs from 0 to 8, so orders that are too short, of exactly six and too long
        // all occur. Three characters in four are the digits 0 to 7, giving repeats and
        // out-of-range module numbers. The rest are lowercase letters.
        const int length = random.nextInt (9);
        juce::String order;
        for (int i = 0; i < length; ++i)
            order << juce::String::charToString ((juce::juce_wchar) (random.nextInt (4) == 0 ? 'a' + random.nextInt (26) : '0' + random.nextInt (8)));
        return order;
    }

    // One structural change to a settings document.
    void mutateXml (juce::XmlElement& root, juce::Random& random)
    {
        auto randomChild = [&]() -> juce::XmlElement*
        {
            const int n = root.getNumChildElements();
            return n > 0 ? root.getChildElement (random.nextInt (n)) : nullptr;
        };

        // Each of the 14 cases is equally likely. The cases that need a child do nothing when the
        // root has none, for example after case 10 has removed them all.
        switch (random.nextInt (14))
        {
            case 0:
                if (auto* c = randomChild())
                    c->removeAttribute ("value");
                break;
            case 1:
                if (auto* c = randomChild())
                    c->removeAttribute ("id");
                break;
            case 2:
                if (auto* c = randomChild())
                    c->setAttribute ("value", randomJunkValue (random));
                break;
            case 3:
                if (auto* c = randomChild())
                    c->setAttribute ("id", random.nextBool() ? juce::String (parameterIds[random.nextInt (numParameters)]) : randomOrder (random));
                break;
            case 4:
                root.setAttribute ("order", randomOrder (random));
                break;
            case 5:
                random.nextBool() ? root.removeAttribute ("order") : root.removeAttribute ("presetName");
                break;
            case 6:
                root.setAttribute (random.nextBool() ? "slot" : "program", randomJunkValue (random));
                break;
            case 7:
                if (auto* c = randomChild())
                    root.removeChildElement (c, true);
                break;
            case 8:
                if (auto* c = randomChild())
                    root.addChildElement (new juce::XmlElement (*c)); // duplicate PARAM
                break;
            case 9:
            {
                // Adds another OTHER_SLOT holder next to the one the baseline already has. The
                // holder is left empty, or given one child tagged either with the settings root's
                // name or with Junk.
                auto* holder = root.createNewChildElement ("OTHER_SLOT");
                if (random.nextBool())
                    holder->addChildElement (new juce::XmlElement (random.nextBool() ? juce::String ("Orvane") : juce::String ("Junk")));
                break;
            }
            case 10:
                root.deleteAllChildElements();
                break;
            case 11:
            {
                // Junk nested a few levels deep, with a parameter ID at the bottom.
                auto* element = root.createNewChildElement ("JUNK");
                // The loop adds 0 to 19 more levels. The bottom element carries a real parameter's
                // id and value, but under the wrong tag and depth.
                for (int depth = random.nextInt (20); --depth >= 0;)
                    element = element->createNewChildElement ("JUNK");
                element->setAttribute ("id", parameterIds[random.nextInt (numParameters)]);
                element->setAttribute ("value", randomJunkValue (random));
                break;
            }
            case 12:
                // The name mixes characters that must be escaped in XML with a multi-byte UTF-8
                // character and a random suffix.
                root.setAttribute ("presetName", juce::String::fromUTF8 ("\xe2\x99\xab <&> \"name\" ") + randomOrder (random));
                break;
            default:
                // This is case 13. The tag is set either to the same name or to one differing only
                // in case, and the independent check decides which of the two is accepted.
                root.setTagName (random.nextBool() ? "Orvane" : "orvane");
                break;
        }
    }

    void mutateBytes (Bytes& data, juce::Random& random)
    {
        switch (random.nextInt (6))
        {
            case 0: // flip a few bytes
                // XOR with a value from 1 to 255 always changes the byte it hits. Hitting the same
                // byte twice can still undo the change.
                for (int n = 1 + random.nextInt (8); --n >= 0 && ! data.empty();)
                    data[(size_t) random.nextInt ((int) data.size())] ^= (char) (1 + random.nextInt (255));
                break;
            case 1: // truncate
                // The new size runs from zero to the current size, so the whole chunk, header
                // included, can vanish.
                data.resize ((size_t) random.nextInt ((int) data.size() + 1));
                break;
            case 2: // insert random bytes
            {
                const auto at = (size_t) random.nextInt ((int) data.size() + 1);
                Bytes extra ((size_t) (1 + random.nextInt (32)));
                for (auto& b : extra)
                    b = (char) random.nextInt (256);
                data.insert (data.begin() + (std::ptrdiff_t) at, extra.begin(), extra.end());
                break;
            }
            case 3: // delete a range
                if (! data.empty())
                {
                    const auto at = (size_t) random.nextInt ((int) data.size());
                    // Deletes 1 to 64 bytes from a random start, cut short at the end of the data.
                    const auto count = std::min (data.size() - at, (size_t) (1 + random.nextInt (64)));
                    data.erase (data.begin() + (std::ptrdiff_t) at, data.begin() + (std::ptrdiff_t) (at + count));
                }
                break;
            case 4: // overwrite with a markup character
                if (! data.empty())
                    data[(size_t) random.nextInt ((int) data.size())] = "<>/\"='&\0"[random.nextInt (8)];
                break;
            default: // copy a range over another place
                if (data.size() > 16)
                {
                    // Both offsets are below size minus 8, so both eight-byte ranges lie inside
                    // the data.
                    const auto from = (size_t) random.nextInt ((int) data.size() - 8);
                    const auto to = (size_t) random.nextInt ((int) data.size() - 8);
                    std::copy_n (data.begin() + (std::ptrdiff_t) from, 8, data.begin() + (std::ptrdiff_t) to);
                }
                break;
        }
    }

    Bytes withHeader (const Bytes& text, juce::uint32 statedLength)
    {
        Bytes chunk { 'V', 'C', '2', '!' };
        for (int i = 0; i < 4; ++i)
            chunk.push_back ((char) ((statedLength >> (8 * i)) & 0xff));
        chunk.insert (chunk.end(), text.begin(), text.end());
        return chunk;
    }

    Bytes textBytes (const juce::String& text)
    {
        // Gives the string's UTF-8 bytes without a terminating zero.
        return Bytes (text.toRawUTF8(), text.toRawUTF8() + text.getNumBytesAsUTF8());
    }

    // Documents built to hurt a parser: deep nesting, entity expansion, sheer size.
    std::vector<std::pair<std::string, Bytes>> hostileDocuments()
    {
        std::vector<std::pair<std::string, Bytes>> documents;
        auto repeat = [] (const std::string& text, int count)
        {
            std::string result;
            result.reserve (text.size() * (size_t) count);
            for (int i = 0; i < count; ++i)
                result += text;
            return result;
        };
        auto add = [&documents] (const std::string& label, const std::string& text)
        {
            documents.push_back ({ label, Bytes (text.begin(), text.end()) });
        };

        // The document has 100000 unclosed levels, so any reader that recurses per level is driven
        // very deep. Its label does not start with "accepted", so it must be rejected.
        add ("nesting 100000 deep", "<Orvane>" + repeat ("<a>", 100000));
        add ("well-formed nesting 5000 deep",
             "<Orvane>" + repeat ("<PARAM id=\"inGain\" value=\"3\">", 5000) + repeat ("</PARAM>", 5000) + "</Orvane>");

        std::string laughs ("<?xml version=\"1.0\"?><!DOCTYPE Orvane [<!ENTITY a \"ha\">");
        // Each entity from b to l doubles the one before it, so &l; stands for 2^11 = 2048 copies
        // of "ha".
        for (char c = 'b'; c <= 'l'; ++c)
            laughs += std::string ("<!ENTITY ") + c + " \"&" + (char) (c - 1) + ";&" + (char) (c - 1) + ";\">";
        laughs += "]><Orvane presetName=\"&l;\"><PARAM id=\"inGain\" value=\"3\"/></Orvane>";
        add ("entity expansion", laughs);
        add ("self-referencing entity", "<!DOCTYPE Orvane [<!ENTITY a \"&a;\">]><Orvane presetName=\"&a;\"/>");
        add ("3000 elements", "<Orvane>" + repeat ("<PARAM id=\"inGain\" value=\"1\"/>", 3000) + "</Orvane>");

        // Accepted: the deepest nesting a document within the markup limit can close.
        add ("accepted: junk nested 500 deep", "<Orvane>" + repeat ("<a id=\"inGain\">", 500) + repeat ("</a>", 500) + "</Orvane>");

        return documents;
    }
} // namespace

TEST_F (StateFuzz, MutatedChunksNeverCrashAndRejectedOnesChangeNothing)
{
    // A fixed seed makes every run feed the same inputs, so a label such as "byte mutation 17"
    // names a reproducible case.
    juce::Random random (0x0f1e2d3c);
    auto baseXml = xmlOf (juce::MemoryBlock (baseline.data(), baseline.size()));
    ASSERT_NE (baseXml, nullptr);

    for (int i = 0; i < 4000; ++i)
    {
        // Each round starts from a fresh copy of the baseline, so mutations never build up across
        // rounds.
        auto chunk = baseline;
        for (int n = 1 + random.nextInt (3); --n >= 0;)
            mutateBytes (chunk, random);
        feedChunk (chunk, "byte mutation " + std::to_string (i));
        if (HasFatalFailure())
            return;
    }

    for (int i = 0; i < 3000; ++i)
    {
        juce::XmlElement xml (*baseXml);
        for (int n = 1 + random.nextInt (4); --n >= 0;)
            mutateXml (xml, random);
        feedChunk (chunkBytes (xml), "XML mutation " + std::to_string (i));
        if (HasFatalFailure())
            return;
    }

    for (int i = 0; i < 1000; ++i)
    {
        // The sizes run from 0 to 2047 bytes. Half of these chunks get a header whose stated
        // length is either exact or random, so it can also be negative or far too large.
        Bytes garbage ((size_t) random.nextInt (2048));
        for (auto& b : garbage)
            b = (char) random.nextInt (256);
        if (random.nextBool())
            garbage = withHeader (garbage, random.nextBool() ? (juce::uint32) garbage.size() : (juce::uint32) random.nextInt());
        feedChunk (garbage, "random chunk " + std::to_string (i));
        if (HasFatalFailure())
            return;
    }

    EXPECT_GT (rejected, 1000);
    EXPECT_GT (acceptedCount, 1000);
}

TEST_F (StateFuzz, HeaderFaultsAndHostileDocumentsAreRejected)
{
    // The text skips the eight-byte header and drops the final byte, which is the terminating zero
    // after the XML.
    const Bytes text (baseline.begin() + 8, baseline.end() - 1);

    struct Case
    {
        std::string label;
        Bytes chunk;
        bool accepted;
    };
    // Because reading is capped at what the chunk holds, a huge stated length and one that is one
    // byte too long are still accepted. A zero or negative length, a changed fourth magic byte and
    // text cut after 40 bytes are rejected.
    std::vector<Case> cases {
        { "empty", {}, false },
        { "header only", Bytes (baseline.begin(), baseline.begin() + 8), false },
        { "nine bytes", Bytes (baseline.begin(), baseline.begin() + 9), false },
        { "huge stated length", withHeader (text, 0x7fffffffu), true },
        { "stated length one more than held", withHeader (text, (juce::uint32) text.size() + 1), true },
        { "stated length zero", withHeader (text, 0), false },
        { "negative stated length", withHeader (text, 0x80000000u), false },
        { "wrong magic", [&] { auto c = baseline; c[3] = '?'; return c; }(), false },
        { "magic only, text cut", Bytes (baseline.begin(), baseline.begin() + 40), false },
    };

    // The text cut in the middle of a multi-byte character, with nothing after it:
    // a decoder that trusts the lead byte reads past the end of the chunk.
    const auto name = juce::String::fromUTF8 ("\xe2\x99\xab\xe2\x99\xab");
    auto named = xmlOf (juce::MemoryBlock (baseline.data(), baseline.size()));
    named->setAttribute ("presetName", name);
    auto namedText = textBytes (named->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
    // Keeps the text up to and including the first 0xe2 lead byte past index 20, so the chunk ends
    // on a lone lead byte.
    for (size_t at = 0; at + 1 < namedText.size(); ++at)
        if ((unsigned char) namedText[at] == 0xe2 && at > 20)
        {
            Bytes truncated (namedText.begin(), namedText.begin() + (std::ptrdiff_t) at + 1);
            cases.push_back ({ "ends in a lead byte", withHeader (truncated, (juce::uint32) truncated.size()), false });
            break;
        }

    for (auto& [label, document] : hostileDocuments())
        cases.push_back ({ label, withHeader (document, (juce::uint32) document.size()), label.rfind ("accepted", 0) == 0 });

    for (const auto& c : cases)
    {
        // Each on a copy of the chunk, held in memory of exactly its own size.
        std::unique_ptr<char[]> exact (c.chunk.empty() ? nullptr : new char[c.chunk.size()]);
        if (! c.chunk.empty())
            std::memcpy (exact.get(), c.chunk.data(), c.chunk.size());

        const auto before = bytesOf (savedState (processor));
        processor.setStateInformation (exact.get(), (int) c.chunk.size());
        check (c.accepted, before, c.label);
        if (HasFatalFailure())
            return;
    }
}

TEST_F (StateFuzz, MutatedPresetFilesNeverCrashAndRejectedOnesChangeNothing)
{
    // The per-user folders now point at a temporary folder, so the seed preset is written and read
    // there.
    ScopedUserFolder userFolder;
    ASSERT_TRUE (processor.savePresetFile ("Fuzz Seed"));
    const auto seedFile = StripProcessor::presetFolder().getChildFile ("Fuzz Seed.orvane");
    juce::MemoryBlock seedBlock;
    ASSERT_TRUE (seedFile.loadFileAsData (seedBlock));
    const auto seed = bytesOf (seedBlock);
    // The state goes back to the baseline after the save, so that check compares against the
    // baseline.
    restoreBaseline();

    const auto file = userFolder.root().getChildFile ("fuzz.orvane");
    // An expectation of -1 leaves the verdict to fileShouldBeAccepted. An empty content is made
    // into an empty file by deleting and recreating it.
    auto feedFile = [&] (const Bytes& content, const std::string& label, int expectation = -1)
    {
        if (content.empty())
        {
            ASSERT_TRUE (file.deleteFile() && file.create().wasOk());
        }
        else
        {
            ASSERT_TRUE (file.replaceWithData (content.data(), content.size()));
        }
        const auto before = bytesOf (savedState (processor));
        const bool accepted = expectation < 0 ? fileShouldBeAccepted (content) : expectation == 1;
        const bool loaded = processor.loadPresetFile (file);
        ASSERT_EQ (loaded, accepted) << label;
        if (loaded)
        {
            // A file that loads leaves no factory program selected, so the current program reads
            // -1.
            ASSERT_EQ (processor.getCurrentProgram(), -1) << label;
        }
        check (accepted, before, label);
    };

    juce::Random random (0x5eedf11e);
    for (int i = 0; i < 2500; ++i)
    {
        auto content = seed;
        for (int n = 1 + random.nextInt (3); --n >= 0;)
            mutateBytes (content, random);
        feedFile (content, "file mutation " + std::to_string (i));
        if (HasFatalFailure())
            return;
    }

    for (int i = 0; i < 500; ++i)
    {
        Bytes garbage ((size_t) random.nextInt (4096));
        for (auto& b : garbage)
            b = (char) random.nextInt (256);
        feedFile (garbage, "random file " + std::to_string (i));
        if (HasFatalFailure())
            return;
    }

    // Encodings the framework's decoder understands are fine.
    const juce::String seedText = juce::String::fromUTF8 (seed.data(), (int) seed.size());
    Bytes withMark { '\xef', '\xbb', '\xbf' };
    withMark.insert (withMark.end(), seed.begin(), seed.end());
    feedFile (withMark, "UTF-8 byte-order mark", 1);

    // The UTF-16 version gets the FF FE mark, then each character as two bytes with the low byte
    // first.
    Bytes utf16 { '\xff', '\xfe' };
    for (auto p = seedText.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        utf16.push_back ((char) (c & 0xff));
        utf16.push_back ((char) ((c >> 8) & 0xff));
    }
    feedFile (utf16, "UTF-16", 1);

    // These are the same hostile documents, written as files without a chunk header.
    for (auto& [label, document] : hostileDocuments())
        feedFile (document, label, label.rfind ("accepted", 0) == 0 ? 1 : 0);
    auto oversized = seed;
    // Padding with spaces gives 1048577 bytes, one more than 1 << 20, and the file must be
    // rejected.
    oversized.resize ((size_t) (1 << 20) + 1, ' ');
    feedFile (oversized, "larger than a preset file can be", 0);
    feedFile ({}, "empty file", 0);

    // A missing file, a directory and a default File must all fail to load, and must leave the
    // settings untouched.
    const auto before = bytesOf (savedState (processor));
    EXPECT_FALSE (processor.loadPresetFile (userFolder.root().getChildFile ("missing.orvane")));
    EXPECT_FALSE (processor.loadPresetFile (userFolder.root()));
    EXPECT_FALSE (processor.loadPresetFile (juce::File()));
    EXPECT_TRUE (bytesOf (savedState (processor)) == before);
}

} // namespace orvane
