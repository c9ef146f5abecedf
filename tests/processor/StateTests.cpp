#include "StateTestUtils.h"
#include "processor/StateXml.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane
{

using namespace test;

namespace
{
    std::vector<float> allValues (const StripProcessor& p)
    {
        std::vector<float> values;
        for (int i = 0; i < numParameters; ++i)
            values.push_back (plain (p, i));
        return values;
    }

    // The settings that matter to the sound: the 70 values and the order.
    struct Sound
    {
        std::vector<float> values;
        std::string order;
        bool operator== (const Sound& other) const { return values == other.values && order == other.order; }
    };

    Sound soundOf (const StripProcessor& p)
    {
        return { allValues (p), formatOrder (p.getModuleOrder()) };
    }

    juce::String attribute (const juce::MemoryBlock& chunk, const char* name)
    {
        auto xml = xmlOf (chunk);
        return xml != nullptr ? xml->getStringAttribute (name) : juce::String ("<no xml>");
    }
} // namespace

TEST (StateTest, ChunkIsTheFrameworksBinaryXmlWithTheRootProperties)
{
    StripProcessor p;
    const auto chunk = savedState (p);
    ASSERT_GT (chunk.getSize(), 9u);
    EXPECT_EQ (std::memcmp (chunk.getData(), "VC2!", 4), 0);
    const auto length = juce::ByteOrder::littleEndianInt (static_cast<const char*> (chunk.getData()) + 4);
    EXPECT_EQ ((size_t) length + 9, chunk.getSize());
    EXPECT_EQ (static_cast<const char*> (chunk.getData())[chunk.getSize() - 1], 0);

    auto xml = xmlOf (chunk);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("Orvane"));
    EXPECT_EQ (xml->getStringAttribute ("order"), "012345");
    EXPECT_EQ (xml->getStringAttribute ("program"), "0");
    EXPECT_EQ (xml->getStringAttribute ("presetName"), "Default");
    EXPECT_EQ (xml->getStringAttribute ("slot"), "0");
    EXPECT_EQ (xml->getChildByName ("OTHER_SLOT"), nullptr);
    EXPECT_EQ (xml->getNumChildElements(), numParameters);

    // One PARAM per parameter in layout order, each with its ID and plain value.
    int index = 0;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_TRUE (child->hasTagName ("PARAM"));
        EXPECT_EQ (child->getStringAttribute ("id"), parameterIds[index]);
        EXPECT_TRUE (child->hasAttribute ("value"));
        ++index;
    }
    EXPECT_EQ (xml->getChildElement (5)->getStringAttribute ("value"), "0.0");
}

TEST (StateTest, SaveAndRestoreIntoAFreshInstanceBringsEverythingBack)
{
    ScopedUserFolder userFolder;
    StripProcessor original;
    original.setCurrentProgram (7);
    scrambleParameters (original, 1);
    original.setModuleOrder (parseOrder ("531042"));
    ASSERT_TRUE (original.savePresetFile ("Bass Take 3"));
    original.selectSlot (1); // files A
    scrambleParameters (original, 2);
    original.setModuleOrder (parseOrder ("204315"));

    const auto chunk = savedState (original);

    StripProcessor restored;
    restored.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_EQ (soundOf (restored), soundOf (original));
    EXPECT_EQ (formatOrder (restored.getModuleOrder()), "204315");
    EXPECT_EQ (restored.getCurrentProgram(), 7);
    EXPECT_EQ (restored.getCurrentPresetName(), "Bass Take 3");
    EXPECT_EQ (restored.getActiveSlot(), 1);
    ASSERT_TRUE (restored.getOtherSlot().isValid());
    EXPECT_TRUE (restored.getOtherSlot().isEquivalentTo (original.getOtherSlot()));

    // Saved again, the chunk is the same to the byte.
    EXPECT_EQ (savedState (restored), chunk);

    // And the other slot really holds A: switching brings back the first scramble.
    StripProcessor slotA;
    scrambleParameters (slotA, 1);
    restored.selectSlot (0);
    EXPECT_EQ (allValues (restored), allValues (slotA));
    EXPECT_EQ (formatOrder (restored.getModuleOrder()), "531042");
}

TEST (StateTest, AChunkSavedWithSlotBRestoresBCurrentAndAAsTheOtherSlot)
{
    StripProcessor original;
    setPlain (original, ParamId::inGain, -3.0f);
    original.selectSlot (1);
    setPlain (original, ParamId::inGain, 5.5f);
    original.setModuleOrder (parseOrder ("012354"));
    const auto chunk = savedState (original);
    EXPECT_EQ (attribute (chunk, "slot"), "1");

    StripProcessor restored;
    restored.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_EQ (restored.getActiveSlot(), 1);
    EXPECT_FLOAT_EQ (plain (restored, ParamIndex::inGain), 5.5f);
    EXPECT_EQ (formatOrder (restored.getModuleOrder()), "012354");

    restored.selectSlot (0);
    EXPECT_EQ (restored.getActiveSlot(), 0);
    EXPECT_FLOAT_EQ (plain (restored, ParamIndex::inGain), -3.0f);
    EXPECT_EQ (formatOrder (restored.getModuleOrder()), "012345");
}

TEST (StateTest, FirstSlotSwitchKeepsTheSoundThenSwitchesExchangeSettings)
{
    StripProcessor p;
    const auto before = soundOf (p);

    p.selectSlot (1);
    EXPECT_EQ (soundOf (p), before);
    EXPECT_EQ (p.getActiveSlot(), 1);
    ASSERT_TRUE (p.getOtherSlot().isValid());
    EXPECT_TRUE (p.getOtherSlot().isEquivalentTo (p.makeStateTree()));

    setPlain (p, ParamId::compThr, -31.0f);
    p.setModuleOrder (parseOrder ("543210"));
    const auto slotB = soundOf (p);

    p.selectSlot (0);
    EXPECT_EQ (soundOf (p), before);
    EXPECT_EQ (p.getActiveSlot(), 0);

    p.selectSlot (1);
    EXPECT_EQ (soundOf (p), slotB);

    // The active slot's own index and indices beyond B change nothing.
    const auto other = p.getOtherSlot().createCopy();
    for (const int slot : { 1, 5, 99 })
    {
        p.selectSlot (slot);
        EXPECT_EQ (soundOf (p), slotB) << slot;
        EXPECT_EQ (p.getActiveSlot(), 1);
        EXPECT_TRUE (p.getOtherSlot().isEquivalentTo (other));
    }
    p.selectSlot (-4); // clamped to A
    EXPECT_EQ (p.getActiveSlot(), 0);
    EXPECT_EQ (soundOf (p), before);
}

TEST (StateTest, CopyToOtherSlotStoresTheCurrentSettingsWithoutChangingThem)
{
    StripProcessor p;
    setPlain (p, ParamId::eq3Gain, 4.0f);
    const auto current = soundOf (p);
    p.copyToOtherSlot();
    EXPECT_EQ (p.getActiveSlot(), 0);
    EXPECT_EQ (soundOf (p), current);

    setPlain (p, ParamId::eq3Gain, -9.0f);
    p.selectSlot (1); // loads the copy
    EXPECT_FLOAT_EQ (plain (p, ParamIndex::eq3Gain), 4.0f);
    p.selectSlot (0);
    EXPECT_FLOAT_EQ (plain (p, ParamIndex::eq3Gain), -9.0f);
}

TEST (StateTest, AnEmptyOtherSlotElementLeavesTheOtherSlotEmpty)
{
    StripProcessor p;
    p.copyToOtherSlot();
    ASSERT_TRUE (p.getOtherSlot().isValid());

    auto xml = xmlOf (savedState (p));
    xml->deleteAllChildElementsWithTagName ("OTHER_SLOT");
    xml->createNewChildElement ("OTHER_SLOT");
    const auto chunk = chunkOf (*xml);
    p.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_FALSE (p.getOtherSlot().isValid());

    // Switching now keeps the sound, as on a fresh instance.
    setPlain (p, ParamId::outGain, -6.0f);
    p.selectSlot (1);
    EXPECT_FLOAT_EQ (plain (p, ParamIndex::outGain), -6.0f);
}

TEST (StateTest, AnOtherSlotThatIsNotASettingsTreeIsIgnored)
{
    StripProcessor p;
    auto xml = xmlOf (savedState (p));
    xml->setAttribute ("slot", 1);
    auto* holder = xml->createNewChildElement ("OTHER_SLOT");
    holder->createNewChildElement ("Something")->setAttribute ("order", "543210");
    const auto chunk = chunkOf (*xml);
    p.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_FALSE (p.getOtherSlot().isValid());

    // Had it been kept, switching would have replaced the settings tree by a foreign one.
    p.selectSlot (0);
    p.selectSlot (1);
    EXPECT_EQ (xmlOf (savedState (p))->getTagName(), "Orvane");
}

TEST (StateTest, OrderAttributeMissingOrInvalidGivesTheDefaultOrder)
{
    for (const char* order : { (const char*) nullptr, "", "0123456", "012344", "01234x", "abcdef", "5432 1" })
    {
        StripProcessor p;
        p.setModuleOrder (parseOrder ("135024"));
        auto xml = xmlOf (savedState (p));
        if (order == nullptr)
            xml->removeAttribute ("order");
        else
            xml->setAttribute ("order", order);
        const auto chunk = chunkOf (*xml);
        p.setStateInformation (chunk.getData(), (int) chunk.getSize());
        EXPECT_EQ (formatOrder (p.getModuleOrder()), "012345") << (order == nullptr ? "(missing)" : order);
        EXPECT_EQ (p.makeStateTree().getProperty ("order").toString(), "012345");
    }
}

TEST (StateTest, RootPropertiesAreReadWithDefaultsAndLimits)
{
    struct Case
    {
        const char* program;
        const char* slot;
        int expectedProgram;
        int expectedSlot;
    };
    const Case cases[] = {
        { nullptr, nullptr, 0, 0 },      { "3", "1", 3, 1 },         { "-1", "0", -1, 0 },
        { "15", "7", 15, 1 },            { "16", "-3", -1, 0 },      { "x", "x", 0, 0 },
        { "99999999999999", "2147483648", -1, 1 },                   { "-2147483648", "-2147483648", -1, 0 },
        { " 4 ", "1abc", 4, 1 },
    };
    for (const auto& c : cases)
    {
        StripProcessor p;
        auto xml = xmlOf (savedState (p));
        xml->removeAttribute ("program");
        xml->removeAttribute ("slot");
        xml->removeAttribute ("presetName");
        if (c.program != nullptr)
            xml->setAttribute ("program", c.program);
        if (c.slot != nullptr)
            xml->setAttribute ("slot", c.slot);
        const auto chunk = chunkOf (*xml);
        p.setStateInformation (chunk.getData(), (int) chunk.getSize());
        EXPECT_EQ (p.getCurrentProgram(), c.expectedProgram) << (c.program ? c.program : "(missing)");
        EXPECT_EQ (p.getActiveSlot(), c.expectedSlot) << (c.slot ? c.slot : "(missing)");
        EXPECT_EQ (p.getCurrentPresetName(), "Default");
    }
}

TEST (StateTest, ParameterValuesAreClampedAndBrokenValuesGiveTheDefault)
{
    StripProcessor p;
    setPlain (p, ParamId::compThr, -33.0f);
    setPlain (p, ParamId::gateThr, -12.0f);
    setPlain (p, ParamId::hpf, 200.0f);
    setPlain (p, ParamId::lpf, 5000.0f);
    setPlain (p, ParamId::outGain, 3.0f);
    setPlain (p, ParamId::pan, 40.0f);

    auto xml = xmlOf (savedState (p));
    auto setValue = [&xml] (const char* id, const char* value)
    {
        for (auto* child : xml->getChildIterator())
            if (child->getStringAttribute ("id") == id)
            {
                if (value == nullptr)
                    child->removeAttribute ("value");
                else
                    child->setAttribute ("value", value);
            }
    };
    setValue (ParamId::compThr, "-500");   // clamped to the range start
    setValue (ParamId::inGain, "7.04");    // snapped to the 0.1 dB grid
    setValue (ParamId::gateThr, "nan");    // default
    setValue (ParamId::hpf, "inf");        // default
    setValue (ParamId::lpf, "loud");       // default
    setValue (ParamId::outGain, nullptr);  // default
    setValue (ParamId::pan, "1e999");      // default
    setValue (ParamId::width, " 150 ");    // white space around a number is fine
    const auto chunk = chunkOf (*xml);
    p.setStateInformation (chunk.getData(), (int) chunk.getSize());

    EXPECT_FLOAT_EQ (plain (p, ParamIndex::compThr), -60.0f);
    EXPECT_NEAR (plain (p, ParamIndex::inGain), 7.0f, 1.0e-4f);
    EXPECT_FLOAT_EQ (plain (p, ParamIndex::gateThr), -45.0f);
    EXPECT_FLOAT_EQ (plain (p, ParamIndex::hpf), 16.0f);
    EXPECT_FLOAT_EQ (plain (p, ParamIndex::lpf), 22000.0f);
    EXPECT_FLOAT_EQ (plain (p, ParamIndex::outGain), 0.0f);
    EXPECT_FLOAT_EQ (plain (p, ParamIndex::pan), 0.0f);
    EXPECT_FLOAT_EQ (plain (p, ParamIndex::width), 150.0f);

    // Whatever came in, what goes out again is clean.
    const auto resaved = xmlOf (savedState (p));
    for (auto* child : resaved->getChildIterator())
        EXPECT_TRUE (std::isfinite (child->getDoubleAttribute ("value"))) << child->getStringAttribute ("id");

    // Also where the parameter already held what the broken value gives: the state
    // saves what the parameter holds, not what came in.
    const auto again = savedState (p);
    p.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_TRUE (savedState (p) == again);
}

// A value that is not a number (here a byte that is not UTF-8 at its end) gives the
// default and is not saved again: the chunk saved after the restore restores to
// the same bytes.
TEST (StateTest, AValueThatIsNotANumberIsNotSavedAgain)
{
    StripProcessor p;
    const auto clean = savedState (p);
    std::string bytes (static_cast<const char*> (clean.getData()), clean.getSize());
    const std::string value = "id=\"dsFreq\" value=\"6500.0\"";
    const auto at = bytes.find (value);
    ASSERT_NE (at, std::string::npos);
    bytes[at + value.size() - 2] = '\x8e';
    // "6500" followed by two stray continuation bytes, which the framework writes out as "650093".
    auto strays = bytes;
    strays.replace (at + value.size() - 3, 2, "\xb9\xb3");

    // Held before the restore: another value, and the default itself.
    for (const auto& chunk : { bytes, strays })
    for (const float before : { 3000.0f, 6500.0f })
    {
        StripProcessor restored;
        setPlain (restored, ParamId::dsFreq, before);
        restored.setStateInformation (chunk.data(), (int) chunk.size());
        EXPECT_FLOAT_EQ (plain (restored, ParamIndex::dsFreq), 6500.0f);
        const auto resaved = savedState (restored);
        auto xml = xmlOf (resaved);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getChildByAttribute ("id", "dsFreq")->getStringAttribute ("value"), "6500.0") << before;

        StripProcessor again;
        again.setStateInformation (resaved.getData(), (int) resaved.getSize());
        EXPECT_TRUE (savedState (again) == resaved) << before;
    }
}

// The reading that keeps the framework's XML parser from looping: every byte that does
// not begin a whole UTF-8 character is U+FFFD, everything else stays as it is.
TEST (StateTest, BytesThatAreNotUtf8AreReadAsReplacementCharacters)
{
    const std::string r = "\xef\xbf\xbd";
    struct Case
    {
        std::string in, out;
    };
    for (const auto& c : { Case { "plain <text/>", "plain <text/>" },
                           Case { "\xe2\x82\xac and \xc3\xa9", "\xe2\x82\xac and \xc3\xa9" }, // valid already
                           Case { "a\xb0" "b", "a" + r + "b" },                                    // a stray continuation byte
                           Case { "\xbb\xa6\xa6", r + r + r },
                           Case { "x\xe2\x82", "x" + r + r },                                     // cut off at the end
                           Case { "\xe2" "a", r + "a" },                                           // cut off by another character
                           Case { "\xff" "z", r + "z" },                                           // never a lead byte
                           Case { "\xf8\x88\x80\x80\x80", r + r + r + r + r },
                           Case { "\xf0\x9f\x8e\x9a", "\xf0\x9f\x8e\x9a" },                          // four bytes, valid
                           Case { "\xc1\x86" "a", r + r + "a" },                                      // overlong 'F'
                           Case { "\xe0\x81\x81", r + r + r },                                       // overlong, three bytes
                           Case { "\xed\xa0\x80", r + r + r },                                       // a surrogate
                           Case { "\xf4\x90\x80\x80", r + r + r + r } })                            // above U+10FFFF
    {
        const auto result = withValidUtf8 (juce::String::fromUTF8 (c.in.data(), (int) c.in.size()));
        EXPECT_EQ (std::string (result.toRawUTF8()), c.out) << c.in;
    }
}

// An overlong character where an attribute's name begins (found by fuzzing states through
// VST3 hosting): the framework's strings counted it as one character of two bytes, and the
// name lost a byte every time the state was saved. The state now saves and restores to
// the same bytes, and the parameter whose "value" it broke takes its default.
TEST (StateTest, AnOverlongCharacterInANameSavesAndRestoresToTheSameBytes)
{
    StripProcessor source;
    setPlain (source, ParamId::compThr, -21.0f);
    const auto clean = savedState (source);
    std::string bytes (static_cast<const char*> (clean.getData()), clean.getSize());
    const std::string attribute = "id=\"compThr\" value";
    const auto at = bytes.find (attribute);
    ASSERT_NE (at, std::string::npos);
    bytes.replace (at + attribute.size() - 6, 2, "\xc1\x86"); // " v" becomes two bytes of an overlong 'F'

    StripProcessor p;
    p.setStateInformation (bytes.data(), (int) bytes.size());
    const auto once = savedState (p);
    p.setStateInformation (once.getData(), (int) once.getSize());
    const auto twice = savedState (p);
    EXPECT_TRUE (once == twice);
    EXPECT_FLOAT_EQ (plain (p, ParamIndex::compThr), plain (StripProcessor(), ParamIndex::compThr));
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (static_cast<const char*> (once.getData()) + 8, (int) once.getSize() - 8));
}

// Bytes that are not UTF-8 before a value's number (found by fuzzing states through the
// LV2 bundle): the framework's parser stepped back over them further than it had read
// and never returned. They are read as U+FFFD: the chunk is restored, that value is not a
// number and gives the default.
TEST (StateTest, BytesThatAreNotUtf8DoNotHangTheRestore)
{
    StripProcessor source;
    setPlain (source, ParamId::compThr, -33.0f);
    setPlain (source, ParamId::dsFreq, 3000.0f);
    auto text = xmlOf (savedState (source))->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()).toStdString();
    const std::string value = "id=\"dsFreq\" value=\"";
    const auto at = text.find (value);
    ASSERT_NE (at, std::string::npos);
    text.insert (at + value.size(), "*\xb0\x93\xbb\xa6\xa6o");
    const auto length = (juce::uint32) text.size();
    juce::MemoryBlock chunk ("VC2!", 4);
    chunk.append (&length, sizeof (length));
    chunk.append (text.c_str(), text.size() + 1);

    StripProcessor p;
    setPlain (p, ParamId::dsFreq, 5000.0f);
    p.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_FLOAT_EQ (plain (p, ParamIndex::compThr), -33.0f);
    EXPECT_FLOAT_EQ (plain (p, ParamIndex::dsFreq), 6500.0f);
}

// A chunk from a version that did not have a parameter yet: the parameter takes
// its default (the framework's behaviour), not whatever the session held before.
TEST (StateTest, AParameterMissingFromTheChunkTakesItsDefault)
{
    StripProcessor p;
    setPlain (p, ParamId::drvDrive, 11.0f);
    setPlain (p, ParamId::mix, 50.0f);
    auto xml = xmlOf (savedState (p));
    for (auto* child : xml->getChildIterator())
        if (child->getStringAttribute ("id") == ParamId::drvDrive)
        {
            xml->removeChildElement (child, true);
            break;
        }
    setPlain (p, ParamId::drvDrive, 2.0f);
    setPlain (p, ParamId::mix, 70.0f);
    const auto chunk = chunkOf (*xml);
    p.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_FLOAT_EQ (plain (p, ParamIndex::drvDrive), 6.0f);
    EXPECT_FLOAT_EQ (plain (p, ParamIndex::mix), 50.0f);
    // ... and is saved again with a PARAM of its own, in its place.
    const auto resaved = xmlOf (savedState (p));
    EXPECT_EQ (resaved->getNumChildElements(), numParameters);
    EXPECT_EQ (resaved->getChildElement (ParamIndex::drvDrive)->getStringAttribute ("id"), ParamId::drvDrive);
}

TEST (StateTest, ARepeatedAttributeCountsOnceAndTheFirstWins)
{
    StripProcessor p;
    setPlain (p, ParamId::width, 120.0f);
    auto text = xmlOf (savedState (p))->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    text = text.replace ("<PARAM id=\"pan\" value=\"0.0\"/>", "<PARAM id=\"pan\" id=\"width\" value=\"-30.0\" value=\"7\"/>");
    ASSERT_TRUE (text.contains ("id=\"pan\" id=\"width\""));
    const juce::MemoryBlock chunk (text.toRawUTF8(), text.getNumBytesAsUTF8());
    juce::MemoryBlock framed;
    {
        juce::MemoryOutputStream out (framed, false);
        out.write ("VC2!", 4);
        out.writeInt ((int) chunk.getSize() + 1);
        out.write (chunk.getData(), chunk.getSize());
        out.writeByte (0);
    }
    p.setStateInformation (framed.getData(), (int) framed.getSize());
    EXPECT_FLOAT_EQ (plain (p, ParamIndex::pan), -30.0f);
    EXPECT_FLOAT_EQ (plain (p, ParamIndex::width), 120.0f);

    const auto saved = savedState (p);
    EXPECT_FALSE (xmlOf (saved)->toString().contains ("id=\"pan\" id="));
    p.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (savedState (p), saved);
}

TEST (StateTest, RejectedChunksChangeNothing)
{
    StripProcessor p;
    scrambleParameters (p, 3);
    p.setModuleOrder (parseOrder ("102345"));
    p.selectSlot (1);
    const auto before = savedState (p);
    auto text = xmlOf (before)->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());

    std::vector<juce::MemoryBlock> chunks;
    chunks.push_back (juce::MemoryBlock (before.getData(), 8));                          // header only
    chunks.push_back (juce::MemoryBlock (before.getData(), before.getSize() / 2));       // cut in the middle
    chunks.push_back (chunkOf (text.replace ("<Orvane", "<Orvana").replace ("</Orvane", "</Orvana")));
    chunks.push_back (chunkOf ("<PARAM id=\"inGain\" value=\"3\"/>"));
    auto wrongMagic = before;
    static_cast<char*> (wrongMagic.getData())[0] = 'X';
    chunks.push_back (wrongMagic);
    auto zeroLength = before;
    std::memset (static_cast<char*> (zeroLength.getData()) + 4, 0, 4);
    chunks.push_back (zeroLength);
    auto negativeLength = before;
    std::memset (static_cast<char*> (negativeLength.getData()) + 4, 0xff, 4);
    chunks.push_back (negativeLength);
    for (size_t i = 0; i < chunks.size(); ++i)
    {
        p.setStateInformation (chunks[i].getData(), (int) chunks[i].getSize());
        EXPECT_EQ (savedState (p), before) << "chunk " << i;
    }
    p.setStateInformation (nullptr, 0);
    p.setStateInformation (nullptr, 100);
    EXPECT_EQ (savedState (p), before);
}

TEST (StateTest, AHugeStatedLengthReadsOnlyWhatTheChunkHolds)
{
    StripProcessor source;
    setPlain (source, ParamId::dsThr, -41.0f);
    auto chunk = savedState (source);
    const juce::uint32 huge = 0x7fffffff;
    std::memcpy (static_cast<char*> (chunk.getData()) + 4, &huge, 4);

    StripProcessor p;
    p.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_FLOAT_EQ (plain (p, ParamIndex::dsThr), -41.0f);
}

TEST (StateTest, RealSavedChunksFromEarlierSessionsStillLoad)
{
    // Saved by this plug-in: slot B active with a filled slot A, a custom order and name.
    juce::MemoryBlock chunk;
    ASSERT_TRUE (fixture ("state-slot-b.bin").loadFileAsData (chunk));

    StripProcessor p;
    p.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_EQ (p.getActiveSlot(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 4);
    EXPECT_EQ (p.getCurrentPresetName(), "Snare - Crack (tight)");
    EXPECT_EQ (formatOrder (p.getModuleOrder()), "240135");
    EXPECT_FLOAT_EQ (plain (p, ParamIndex::gateThr), -24.5f);
    EXPECT_FLOAT_EQ (plain (p, ParamIndex::compRatio), 6.0f);
    EXPECT_FLOAT_EQ (plain (p, ParamIndex::channel), 17.0f);
    EXPECT_FLOAT_EQ (plain (p, ParamIndex::mode), 1.0f);
    ASSERT_TRUE (p.getOtherSlot().isValid());
    EXPECT_EQ (p.getOtherSlot().getProperty ("order").toString(), "012345");

    // Re-saved unchanged, byte for byte.
    EXPECT_EQ (savedState (p), chunk);

    p.selectSlot (0);
    EXPECT_FLOAT_EQ (plain (p, ParamIndex::gateThr), -45.0f);
    EXPECT_FLOAT_EQ (plain (p, ParamIndex::inGain), 2.5f);
    EXPECT_EQ (formatOrder (p.getModuleOrder()), "012345");
}

} // namespace orvane
