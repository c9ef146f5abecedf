/*
 * Tests the processor's factory programs and its user preset files. The factory tests check the
 * sixteen-name program list. They check that picking a program sets what its table entry lists,
 * returns every other parameter to its default and resets the module order to "012345". They also
 * check that indices outside the table are ignored and that a program writes only the active slot.
 * The user-preset tests run inside a ScopedUserFolder and save with savePresetFile into
 * presetFolder(), then read back with loadPresetFile. A rejected name, file or path must return
 * false and leave savedState exactly as it was.
 */
#include "StateTestUtils.h"
#include "processor/FactoryPresets.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace orvane
{

using namespace test;

namespace
{
    // Returns the parameter's display text, so tests can pin units and rounding such as "60 Hz" or
    // "2.00 kHz" rather than raw floats; the id must name an existing parameter, since the pointer
    // is used unchecked.
    juce::String textOf (StripProcessor& p, const char* id)
    {
        return p.parameters.getParameter (id)->getCurrentValueAsText();
    }

    // Non-recursive, any pattern, files only: a directory such as the Taken.orvane folder used
    // below is not counted, so the result is the number of preset files a save actually produced.
    juce::Array<juce::File> presetFiles()
    {
        return StripProcessor::presetFolder().findChildFiles (juce::File::findFiles, false, "*");
    }

    // Linear search over parameterIds; an unknown id gives -1, which the table test turns into an
    // assertion failure naming that id.
    int indexOf (const char* id)
    {
        for (int i = 0; i < numParameters; ++i)
            if (juce::String (parameterIds[i]) == id)
                return i;
        return -1;
    }
} // namespace

TEST (FactoryPresetTest, SixteenProgramsInProgramOrder)
{
    const char* const names[] = { "Default",
                                  "Lead Vocal - Clean",
                                  "Lead Vocal - Analogue Warm",
                                  "Kick - Punch",
                                  "Snare - Crack",
                                  "Toms - Gated",
                                  "Overheads - Air",
                                  "Bass DI - Solid",
                                  "Electric Guitar",
                                  "Acoustic Guitar",
                                  "Piano - Natural",
                                  "Podcast / Voice-Over",
                                  "Synth Bass - Glue",
                                  "Drums - Parallel Crush",
                                  "Console Bus - Analogue",
                                  "Analogue Desk Only" };
    StripProcessor p;
    ASSERT_EQ (p.getNumPrograms(), 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (p.getProgramName (i), names[i]) << i;
    // Indices on either side of the 0..15 range give an empty name rather than failing.
    EXPECT_EQ (p.getProgramName (-1), "");
    EXPECT_EQ (p.getProgramName (16), "");
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getCurrentPresetName(), "Default");
}

TEST (FactoryPresetTest, DefaultResetsAllParametersAndTheOrder)
{
    StripProcessor p;
    // Scrambled values and a reversed order make any parameter the reset misses show up against
    // the fresh processor.
    scrambleParameters (p, 5);
    p.setModuleOrder (parseOrder ("543210"));
    // Program 3 is selected first, so program 0 is then really re-selected from another program
    // rather than left as the starting one.
    p.setCurrentProgram (3);
    p.setCurrentProgram (0);

    // Never touched, so its plain values are the defaults for every parameter.
    StripProcessor fresh;
    for (int i = 0; i < numParameters; ++i)
        EXPECT_EQ (plain (p, i), plain (fresh, i)) << parameterIds[i];
    EXPECT_EQ (formatOrder (p.getModuleOrder()), "012345");
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getCurrentPresetName(), "Default");
}

TEST (FactoryPresetTest, TomsGatedLeavesUnlistedParametersAtTheirDefaults)
{
    StripProcessor p;
    // Both values and the order are moved away from the state the Toms preset should produce, so
    // the test can see them come back to 0, 6 and "012345".
    setPlain (p, ParamId::compOn, 1.0f);
    setPlain (p, ParamId::drvDrive, 20.0f);
    p.setModuleOrder (parseOrder ("150234"));

    p.setCurrentProgram (5);
    EXPECT_EQ (p.getCurrentProgram(), 5);
    EXPECT_EQ (p.getCurrentPresetName(), "Toms - Gated");
    EXPECT_EQ (plain (p, ParamIndex::compOn), 0.0f);
    EXPECT_FLOAT_EQ (plain (p, ParamIndex::drvDrive), 6.0f);
    EXPECT_EQ (plain (p, ParamIndex::gateOn), 1.0f);
    EXPECT_FLOAT_EQ (plain (p, ParamIndex::gateThr), -32.0f);
    EXPECT_FLOAT_EQ (plain (p, ParamIndex::gateAttack), 0.2f);
    // The key filters are checked as displayed text, which fixes both the snapped value and its
    // formatting.
    EXPECT_EQ (textOf (p, ParamId::gateKeyHpf), "60 Hz");
    EXPECT_EQ (textOf (p, ParamId::gateKeyLpf), "2.00 kHz");
    EXPECT_EQ (formatOrder (p.getModuleOrder()), "012345");
}

// Every entry: the parameters it lists take their (snapped) values, every other
// parameter its default, and the order is the default one.
TEST (FactoryPresetTest, EveryPresetSetsExactlyWhatItLists)
{
    const auto& table = factoryPresets();
    ASSERT_EQ ((int) table.size(), numFactoryPresets);
    // Stays untouched for the whole loop and supplies the default value of every parameter the
    // preset does not list.
    StripProcessor reference;

    for (int index = 0; index < numFactoryPresets; ++index)
    {
        StripProcessor p;
        // The seed differs per preset, so each entry is checked starting from different scrambled
        // values.
        scrambleParameters (p, 100 + index);
        p.setModuleOrder (parseOrder ("301245"));
        p.setCurrentProgram (index);

        std::vector<float> expected;
        for (int i = 0; i < numParameters; ++i)
            expected.push_back (plain (reference, i));
        for (const auto& [id, value] : table[(size_t) index].values)
        {
            const int i = indexOf (id);
            ASSERT_GE (i, 0) << id;
            auto* parameter = reference.parameters.getParameter (id);
            // Converting to 0..1 and back gives the snapped value the parameter will actually
            // hold; compThr -23.04, for example, comes back as -23.0.
            expected[(size_t) i] = parameter->convertFrom0to1 (parameter->convertTo0to1 (value));
            // A listed value more than 1e-3 away from its snapped form would make the preset store
            // something other than what the table says, so such an entry fails here with its name
            // and id.
            EXPECT_NEAR (expected[(size_t) i], value, 1.0e-3f) << table[(size_t) index].name << " " << id << " is off the grid";
        }
        // Every parameter is compared, not only the listed ones, so anything left over from the
        // scramble is caught.
        for (int i = 0; i < numParameters; ++i)
            EXPECT_FLOAT_EQ (plain (p, i), expected[(size_t) i]) << table[(size_t) index].name << " " << parameterIds[i];
        EXPECT_EQ (formatOrder (p.getModuleOrder()), "012345");
        EXPECT_EQ (p.getCurrentPresetName(), table[(size_t) index].name);
    }
}

TEST (FactoryPresetTest, ProgramsOutsideTheTableAreIgnored)
{
    StripProcessor p;
    p.setCurrentProgram (2);
    setPlain (p, ParamId::outGain, -7.0f);
    // The indices include the int minimum; each must leave program 2 selected and the hand-set
    // outGain of -7 in place.
    for (const int index : { -1, 16, 1000, std::numeric_limits<int>::min() })
    {
        p.setCurrentProgram (index);
        EXPECT_EQ (p.getCurrentProgram(), 2);
        EXPECT_FLOAT_EQ (plain (p, ParamIndex::outGain), -7.0f);
    }
}

TEST (FactoryPresetTest, APresetReplacesTheActiveSlotOnly)
{
    StripProcessor p;
    // inGain is set while slot 0 is active; program 8 is then loaded into slot 1, and going back
    // to slot 0 shows inGain still 4 and compOn still 0.
    setPlain (p, ParamId::inGain, 4.0f);
    p.selectSlot (1);
    p.setCurrentProgram (8);
    EXPECT_EQ (p.getActiveSlot(), 1);
    p.selectSlot (0);
    EXPECT_FLOAT_EQ (plain (p, ParamIndex::inGain), 4.0f);
    EXPECT_EQ (plain (p, ParamIndex::compOn), 0.0f);
}

TEST (UserPresetTest, PresetFolderIsUnderThePerUserApplicationDataFolder)
{
    ScopedUserFolder userFolder;
    const auto folder = StripProcessor::presetFolder();
    // The folder is resolved inside the scoped root, ending in two fixed folder names followed by
    // "Presets".
    EXPECT_TRUE (folder.isAChildOf (userFolder.root())) << folder.getFullPathName();
    EXPECT_EQ (folder.getFileName(), "Presets");
    EXPECT_EQ (folder.getParentDirectory().getFileName(), "Orvane");
    EXPECT_EQ (folder.getParentDirectory().getParentDirectory().getFileName(), "Brenmark");
}

TEST (UserPresetTest, SavingStoresTheNameItsFileNameCanHold)
{
    ScopedUserFolder userFolder;
    StripProcessor p;
    p.setCurrentProgram (4);
    setPlain (p, ParamId::compThr, -27.5f);
    p.setModuleOrder (parseOrder ("452301"));
    // The other slot is filled so the check below can confirm the saved file leaves it out.
    p.copyToOtherSlot();

    // The "?" is dropped and both ends trimmed, giving "My Vocal" as both file name and preset
    // name; the program number stays 4.
    ASSERT_TRUE (p.savePresetFile ("  My Vocal ? "));
    EXPECT_EQ (p.getCurrentPresetName(), "My Vocal");
    EXPECT_EQ (p.getCurrentProgram(), 4);

    const auto file = StripProcessor::presetFolder().getChildFile ("My Vocal.orvane");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (presetFiles().size(), 1);

    const auto text = file.loadFileAsString();
    // The file starts with an XML declaration and uses CRLF line ends.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text.substring (0, 60);
    EXPECT_FALSE (text.contains ("OTHER_SLOT"));
    EXPECT_TRUE (text.contains ("\r\n"));
    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("Orvane"));
    EXPECT_EQ (xml->getStringAttribute ("presetName"), "My Vocal");
    EXPECT_EQ (xml->getStringAttribute ("order"), "452301");
    // One child element per parameter, with the module order held as an attribute on the root.
    EXPECT_EQ (xml->getNumChildElements(), numParameters);
}

TEST (UserPresetTest, SavingTheSameNameTwiceReplacesTheFile)
{
    ScopedUserFolder userFolder;
    StripProcessor p;
    setPlain (p, ParamId::eq2Gain, 3.0f);
    ASSERT_TRUE (p.savePresetFile ("Keys"));
    setPlain (p, ParamId::eq2Gain, -5.0f);
    // "Keys " trims to "Keys", so this save lands on the same file and replaces it; loading it
    // gives the second value, -5.
    ASSERT_TRUE (p.savePresetFile ("Keys "));
    ASSERT_EQ (presetFiles().size(), 1);

    StripProcessor q;
    ASSERT_TRUE (q.loadPresetFile (StripProcessor::presetFolder().getChildFile ("Keys.orvane")));
    EXPECT_FLOAT_EQ (plain (q, ParamIndex::eq2Gain), -5.0f);
}

TEST (UserPresetTest, LoadingRestoresTheSettingsAndLeavesTheFactoryPrograms)
{
    ScopedUserFolder userFolder;
    StripProcessor saver;
    scrambleParameters (saver, 21);
    saver.setModuleOrder (parseOrder ("210543"));
    ASSERT_TRUE (saver.savePresetFile ("Drum Room"));

    StripProcessor p;
    p.setCurrentProgram (3);
    p.copyToOtherSlot();
    // A copy of the other slot is taken before loading so the comparison below can show loading
    // left it alone.
    const auto other = p.getOtherSlot().createCopy();
    ASSERT_TRUE (p.loadPresetFile (StripProcessor::presetFolder().getChildFile ("Drum Room.orvane")));
    // A loaded user preset is not a factory program, so the current program becomes -1.
    EXPECT_EQ (p.getCurrentProgram(), -1);
    EXPECT_EQ (p.getCurrentPresetName(), "Drum Room");
    for (int i = 0; i < numParameters; ++i)
        EXPECT_EQ (plain (p, i), plain (saver, i)) << parameterIds[i];
    EXPECT_EQ (formatOrder (p.getModuleOrder()), "210543");
    // The slots are not touched.
    EXPECT_EQ (p.getActiveSlot(), 0);
    EXPECT_TRUE (p.getOtherSlot().isEquivalentTo (other));
}

TEST (UserPresetTest, AFileIsKnownByItsFileName)
{
    ScopedUserFolder userFolder;
    StripProcessor p;
    auto xml = p.makeStateTree().createXml();
    // Without a name inside, with a blank one, and with another one (renamed by hand).
    for (const char* name : { (const char*) nullptr, "", "   ", "Small Drums" })
    {
        if (name == nullptr)
            xml->removeAttribute ("presetName");
        else
            xml->setAttribute ("presetName", name);
        // Only the last ".orvane" is removed, so "Big Drums.v2.orvane" is known as "Big Drums.v2"
        // whatever the presetName attribute holds or lacks.
        const auto file = userFolder.root().getChildFile ("Big Drums.v2.orvane");
        ASSERT_TRUE (xml->writeTo (file));
        ASSERT_TRUE (p.loadPresetFile (file));
        EXPECT_EQ (p.getCurrentPresetName(), "Big Drums.v2");
    }

    // A file named ".orvane" alone goes by the name inside it, if any.
    const auto nameless = userFolder.root().getChildFile (".orvane");
    // With no stem left in the file name, the presetName attribute supplies the name; with
    // neither, the full ".orvane" is used.
    xml->setAttribute ("presetName", "Inside");
    ASSERT_TRUE (xml->writeTo (nameless));
    ASSERT_TRUE (p.loadPresetFile (nameless));
    EXPECT_EQ (p.getCurrentPresetName(), "Inside");
    xml->removeAttribute ("presetName");
    ASSERT_TRUE (xml->writeTo (nameless));
    ASSERT_TRUE (p.loadPresetFile (nameless));
    EXPECT_EQ (p.getCurrentPresetName(), ".orvane");
}

TEST (UserPresetTest, ARealSavedPresetFileStillLoads)
{
    StripProcessor p;
    // Reads a stored fixture file directly, so no scoped user folder is needed.
    ASSERT_TRUE (p.loadPresetFile (fixture ("Vocal Rough.orvane")));
    EXPECT_EQ (p.getCurrentPresetName(), "Vocal Rough");
    EXPECT_EQ (p.getCurrentProgram(), -1);
    EXPECT_EQ (formatOrder (p.getModuleOrder()), "201345");
    EXPECT_FLOAT_EQ (plain (p, ParamIndex::hpf), 100.0f);
    EXPECT_EQ (plain (p, ParamIndex::dsOn), 1.0f);
    EXPECT_FLOAT_EQ (plain (p, ParamIndex::dsThr), -28.0f);
    EXPECT_FLOAT_EQ (plain (p, ParamIndex::compThr), -26.0f);
    EXPECT_EQ (plain (p, ParamIndex::compChar), 2.0f);
}

TEST (UserPresetTest, BadFilesReturnFalseAndChangeNothing)
{
    ScopedUserFolder userFolder;
    StripProcessor p;
    scrambleParameters (p, 8);
    p.setCurrentProgram (6);
    setPlain (p, ParamId::width, 140.0f);
    // Snapshot taken after the scramble, the program change and the width edit; every failed load
    // below must leave it identical.
    const auto before = savedState (p);

    const auto folder = userFolder.root();
    struct Case
    {
        const char* label;
        const char* content;
    };
    // An unclosed root, a wrong root tag, plain text, and a declaration with no element: each must
    // be rejected.
    const Case cases[] = {
        { "malformed", "<Orvane order=\"012345\"><PARAM id=\"inGain\" value=\"3\"/>" },
        { "foreign root", "<Other><PARAM id=\"inGain\" value=\"3\"/></Other>" },
        { "not XML", "inGain = 3" },
        { "only a header", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" },
    };
    for (const auto& c : cases)
    {
        const auto file = folder.getChildFile (juce::String (c.label) + ".orvane");
        ASSERT_TRUE (file.replaceWithText (c.content));
        EXPECT_FALSE (p.loadPresetFile (file)) << c.label;
        EXPECT_EQ (savedState (p), before) << c.label;
    }

    // A file that does not exist and a directory both fail the same way.
    EXPECT_FALSE (p.loadPresetFile (folder.getChildFile ("missing.orvane")));
    EXPECT_FALSE (p.loadPresetFile (folder));

    const auto unreadable = folder.getChildFile ("unreadable.orvane");
    ASSERT_TRUE (p.makeStateTree().createXml()->writeTo (unreadable));
    // chmod with mode 0 clears every permission bit, so an ordinary user can no longer open the
    // file.
    ASSERT_EQ (::chmod (unreadable.getFullPathName().toRawUTF8(), 0), 0);
    // When the process can still read the file, the load is skipped and only the unchanged state
    // is checked.
    if (! unreadable.hasReadAccess()) // root reads anything
    {
        EXPECT_FALSE (p.loadPresetFile (unreadable));
    }
    EXPECT_EQ (savedState (p), before);
    EXPECT_EQ (p.getCurrentProgram(), 6);
}

TEST (UserPresetTest, NamesWithoutALegalCharacterFail)
{
    ScopedUserFolder userFolder;
    StripProcessor p;
    const auto before = savedState (p);
    // Each name is empty, whitespace, or made only of characters a file name may not hold; nothing
    // is left after cleaning, so the save fails, the name stays "Default" and no file appears.
    for (const char* name : { "", "   ", "\t \n", "???", " <>:*| ", "\"#@,;\\/" })
    {
        EXPECT_FALSE (p.savePresetFile (name)) << name;
        EXPECT_EQ (p.getCurrentPresetName(), "Default");
    }
    EXPECT_EQ (savedState (p), before);
    EXPECT_TRUE (presetFiles().isEmpty());
}

TEST (UserPresetTest, NamesAreNeverReadAsPathsOrDevices)
{
    ScopedUserFolder userFolder;
    StripProcessor p;
    struct Case
    {
        const char* name;
        const char* fileName;
    };
    // Each name maps to its file name: "/" is dropped, so "../../Escape" becomes "....Escape";
    // reserved device names gain a "_" prefix even with a suffix ("con.vocal"); "Auxiliary" is not
    // reserved; a tab vanishes; "Take / 2" keeps both spaces.
    const Case cases[] = {
        { "~root", "~root.orvane" },       // not another user's home folder
        { "../../Escape", "....Escape.orvane" },
        { "Aux", "_Aux.orvane" },          // device names Windows reserves
        { "con.vocal", "_con.vocal.orvane" },
        { "Lead\tVocal", "LeadVocal.orvane" },
        { "Auxiliary", "Auxiliary.orvane" },
        { "Take / 2", "Take  2.orvane" },
        { "? Intro", "Intro.orvane" },     // no space left at either end
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (p.savePresetFile (c.name)) << c.name;
        const auto folder = StripProcessor::presetFolder().getFullPathName();
        EXPECT_TRUE (juce::File (folder + "/" + c.fileName).existsAsFile()) << c.name;
        // dropLastCharacters (7) strips ".orvane", so the preset name equals the file stem, "_"
        // prefix included.
        EXPECT_EQ (p.getCurrentPresetName(), juce::String (c.fileName).dropLastCharacters (7)) << c.name;
        // userPresetFile applies the same mapping without saving anything.
        EXPECT_EQ (StripProcessor::userPresetFile (c.name).getFileName(), c.fileName) << c.name;
    }
    // One distinct file per case, so no two names collided.
    EXPECT_EQ (presetFiles().size(), (int) std::size (cases));
}

TEST (UserPresetTest, AFolderThatCannotBeCreatedFailsAndLosesNothing)
{
    ScopedUserFolder userFolder;
    // A file where the application-data folder should be.
    const auto base = StripProcessor::presetFolder().getParentDirectory().getParentDirectory().getParentDirectory();
    ASSERT_TRUE (base.isAChildOf (userFolder.root()));
    ASSERT_TRUE (base.replaceWithText ("not a folder"));

    StripProcessor p;
    p.setCurrentProgram (10);
    setPlain (p, ParamId::mix, 60.0f);
    const auto before = savedState (p);
    // The failed save keeps the program name "Piano - Natural" and the state snapshot, and leaves
    // no preset folder behind.
    EXPECT_FALSE (p.savePresetFile ("Piano Bright"));
    EXPECT_EQ (p.getCurrentPresetName(), "Piano - Natural");
    EXPECT_EQ (savedState (p), before);
    EXPECT_FALSE (StripProcessor::presetFolder().exists());
}

TEST (UserPresetTest, AFileThatCannotBeWrittenFailsAndLosesNothing)
{
    ScopedUserFolder userFolder;
    StripProcessor p;
    // A folder of that name, with something in it.
    const auto taken = StripProcessor::presetFolder().getChildFile ("Taken.orvane");
    // A directory of the preset's file name, holding a file, blocks writing the preset; the save
    // fails and the directory is left in place.
    ASSERT_TRUE (taken.createDirectory().wasOk() && taken.getChildFile ("keep").replaceWithText ("x"));
    EXPECT_FALSE (p.savePresetFile ("Taken"));
    EXPECT_EQ (p.getCurrentPresetName(), "Default");
    EXPECT_TRUE (StripProcessor::presetFolder().getChildFile ("Taken.orvane").isDirectory());
}

} // namespace orvane
