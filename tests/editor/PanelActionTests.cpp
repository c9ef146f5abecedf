// The main panel at work on a real processor: clicks on the chain view, the
// header's actions, dimming by automation, the tick and its status line.

#include "GuiTestSupport.h"
#include "editor/StripEditor.h"
#include "processor/ParameterIds.h"

#include <cstdlib>

namespace juce
{
// The framework's own dispatcher of one queued message (Linux), declared here
// because the test runs no message loop of its own.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace orvane::test
{

namespace
{
// Runs the queued messages (asynchronous clicks, modal callbacks).
void pumpMessages()
{
    // Stops at the first call that finds no pending message; the cap of 200 keeps a message that
    // re-posts itself from hanging the test.
    for (int i = 0; i < 200; ++i)
        if (!juce::dispatchNextMessageOnSystemQueue (true))
            break;
}

// A fresh home folder for the run of one test, so that user presets start empty
// (the user's application data is under the home folder).
class ScopedUserFolder
{
public:
    // Makes a randomly named folder under the temp directory and points HOME at it, so each test
    // reads and writes presets in a folder of its own.
    ScopedUserFolder()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("orvane-panel-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        folder.createDirectory();
        // Records whether HOME existed, so the destructor can either restore the old value or
        // unset it again.
        if (const char* home = std::getenv ("HOME"))
            oldHome = home, hadHome = true;
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }
    // Restores HOME before deleting the folder, so nothing later in the process resolves paths
    // into a folder that is gone.
    ~ScopedUserFolder()
    {
        if (hadHome)
            setenv ("HOME", oldHome.c_str(), 1);
        else
            unsetenv ("HOME");
        folder.deleteRecursively();
    }

private:
    // The temporary home folder; it is deleted with everything in it when the object goes.
    juce::File folder;
    // HOME as it was before the test; it is meaningful only when hadHome is true.
    std::string oldHome;
    bool hadHome = false;
};

// Collects each item's text by index, so tests can use contains and indexOf on the visible list.
juce::StringArray itemTexts (juce::ComboBox& box)
{
    juce::StringArray texts;
    for (int i = 0; i < box.getNumItems(); ++i)
        texts.add (box.getItemText (i));
    return texts;
}

// Walks the root popup menu rather than the box items, because section headers are menu entries
// that the box's item count and texts leave out.
bool hasHeading (juce::ComboBox& box, const juce::String& heading)
{
    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next();)
        if (it.getItem().isSectionHeader && it.getItem().text == heading)
            return true;
    return false;
}
} // namespace

// Members are built before the constructor body runs, so the editor already exists when the
// processor is prepared at 48 kHz with 512-sample blocks.
class PanelActionTest : public GuiTest
{
protected:
    PanelActionTest()
    {
        processor.setRateAndBufferSizeDetails (48000.0, 512);
        processor.prepareToPlay (48000.0, 512);
    }

    // Clicks the centre of the component's own bounds.
    void click (juce::Component& c) { Mouse::click (c, c.getLocalBounds().getCentre().toFloat()); }

    // The phase runs on across blocks (sample b * 512 + i at 0.05 rad per sample), so the blocks
    // join into one continuous sine with peak `level`; the buffer is refilled every block because
    // processBlock works in place.
    void playBlocks (int blocks, float level = 0.5f)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (ch, i, level * std::sin ((float)(b * 512 + i) * 0.05f));
            processor.processBlock (buffer, midi);
        }
    }

    // Declared before editor so that HOME is already redirected when the editor is built and lists
    // user presets.
    ScopedUserFolder userFolder;
    std::unique_ptr<StripEditor> editor = std::make_unique<StripEditor> (processor);
    // Refers into editor, so it must not be used after editor.reset().
    MainPanel& panel = editor->getPanel();
};

TEST_F (PanelActionTest, ChainViewClicksFlashAndSwitchPages)
{
    auto& chain = panel.getChainStrip();
    const auto& stages = chain.getStages();
    // Finds a stage by id and returns the centre of its bounds; an unknown id records a non-fatal
    // failure and returns the origin, so the remaining checks still run.
    const auto stageCentre = [&] (const juce::String& id)
    {
        for (const auto& s : stages)
            if (s.stageId == id)
                return s.bounds.getCentre();
        ADD_FAILURE() << "no stage " << id;
        return juce::Point<float>();
    };

    Mouse::click (chain, stageCentre ("input"));
    EXPECT_EQ (panel.getPage(), 0);
    EXPECT_EQ (panel.getHighlightKey(), "input");
    EXPECT_FLOAT_EQ (panel.getHighlightLevel(), 1.0f);

    // The Transient module lives on page 1.
    Mouse::click (chain, stageCentre ("m1"));
    EXPECT_EQ (panel.getPage(), 1);
    EXPECT_EQ (panel.getHighlightKey(), "m1");

    // The flash fades over 25 ticks, reaching the section.
    panel.timerTick();
    EXPECT_NEAR (panel.findSection ("m1")->getHighlight(), 0.96f, 1.0e-4f);
    for (int i = 0; i < 24; ++i)
        panel.timerTick();
    EXPECT_NEAR (panel.getHighlightLevel(), 0.0f, 1.0e-5f);
    EXPECT_LT (panel.findSection ("m1")->getHighlight(), 0.011f);

    // Output, from page 1, stays on page 1.
    Mouse::click (chain, stageCentre ("output"));
    EXPECT_EQ (panel.getPage(), 1);
    EXPECT_EQ (panel.getHighlightKey(), "output");

    // The page pills.
    click (panel.getPagePill (0));
    EXPECT_EQ (panel.getPage(), 0);
    click (panel.getPagePill (1));
    EXPECT_EQ (panel.getPage(), 1);
}

TEST_F (PanelActionTest, AutomationSwitchingASectionOffDimsItsControlsButNotItsPills)
{
    // Section 4 belongs to compOn; with the section on, none of its children is dimmed.
    auto& comp = panel.getSection (4);
    setPlainValue (ParamId::compOn, 1.0f);
    for (auto* child : comp.getChildren())
        EXPECT_EQ (child->getAlpha(), 1.0f);

    setPlainValue (ParamId::compOn, 0.0f);
    // Only Knob and Choice children should drop to half alpha; everything else, such as the pills,
    // stays at 1. The section holds exactly 10 such controls.
    int dimmed = 0;
    for (auto* child : comp.getChildren())
    {
        const bool dims = dynamic_cast<Knob*> (child) != nullptr || dynamic_cast<Choice*> (child) != nullptr;
        EXPECT_NEAR (child->getAlpha(), dims ? 0.5f : 1.0f, 0.01f);
        dimmed += dims ? 1 : 0;
    }
    EXPECT_EQ (dimmed, 10);

    // EQ: the band strips dim; the console section's description label dims with Digital mode.
    setPlainValue (ParamId::eqOn, 0.0f);
    EXPECT_NEAR (panel.getBandStrip (2).getAlpha(), 0.5f, 0.01f);
    setPlainValue (ParamId::mode, 0.0f);
    EXPECT_NEAR (panel.getConsoleDescription().getAlpha(), 0.5f, 0.01f);
    setPlainValue (ParamId::mode, 1.0f);
    EXPECT_EQ (panel.getConsoleDescription().getAlpha(), 1.0f);
    EXPECT_EQ (panel.getSection (0).getChildren()[0]->getAlpha(), 1.0f);
}

TEST_F (PanelActionTest, DigitalAndAnalogueSetTheModeInOneGesture)
{
    // Counts only events for the mode parameter, so that other parameters moving during a click do
    // not disturb the counts.
    struct GestureCounter : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changes += index == ParamIndex::mode; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { begins += index == ParamIndex::mode; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ends += index == ParamIndex::mode; }
        int begins = 0, ends = 0, changes = 0;
    } counter;
    // The listener is removed before the checks, so the direct setPlainValue calls later in the
    // test are not counted.
    processor.addListener (&counter);

    click (panel.getAnalogueButton());
    EXPECT_EQ (plainValue (ParamId::mode), 1.0f);
    click (panel.getDigitalButton());
    EXPECT_EQ (plainValue (ParamId::mode), 0.0f);
    processor.removeListener (&counter);
    // Two clicks give 2 begins, 2 changes and 2 ends, meaning each click is one change wrapped in
    // one gesture.
    EXPECT_EQ (counter.begins, 2);
    EXPECT_EQ (counter.ends, 2);
    EXPECT_EQ (counter.changes, 2);

    // The tick lights the button of the mode, however it was set.
    setPlainValue (ParamId::mode, 1.0f);
    panel.timerTick();
    EXPECT_TRUE (panel.getAnalogueButton().getToggleState());
    EXPECT_FALSE (panel.getDigitalButton().getToggleState());
    EXPECT_TRUE (panel.getSection (8).getPowerButton()->getToggleState());
}

TEST_F (PanelActionTest, SlotsAndCopyShowTheirMessages)
{
    // Slot B is index 1; the message starts with 240 ticks to live.
    click (panel.getSlotBButton());
    EXPECT_EQ (processor.getActiveSlot(), 1);
    EXPECT_EQ (panel.getMessageText(), "Slot B");
    EXPECT_EQ (panel.getMessageTicks(), 240);
    // The copy button's text is updated by the tick, not by the click, and names the direction
    // from the active slot to the other one.
    panel.timerTick();
    EXPECT_EQ (panel.getCopyButton().getButtonText(), "B > A");
    EXPECT_TRUE (panel.getSlotBButton().getToggleState());
    EXPECT_FALSE (panel.getSlotAButton().getToggleState());

    // Copy leaves slot B active; switching to A afterwards shows B's outGain of 5, which proves
    // the copy.
    setPlainValue (ParamId::outGain, 5.0f);
    click (panel.getCopyButton());
    EXPECT_EQ (panel.getMessageText(), "Copied B to A");
    EXPECT_EQ (processor.getActiveSlot(), 1);

    click (panel.getSlotAButton());
    EXPECT_EQ (panel.getMessageText(), "Slot A");
    EXPECT_EQ (plainValue (ParamId::outGain), 5.0f); // B's settings were copied into A
    panel.timerTick();
    EXPECT_EQ (panel.getCopyButton().getButtonText(), "A > B");
    click (panel.getCopyButton());
    EXPECT_EQ (panel.getMessageText(), "Copied A to B");

    // The message stays for 240 ticks, then the status line returns.
    for (int i = 0; i < 239; ++i)
        panel.timerTick();
    EXPECT_EQ (panel.getMessageTicks(), 1);
    panel.timerTick();
    EXPECT_EQ (panel.getMessageTicks(), 0);
}

TEST_F (PanelActionTest, PresetBoxListsFactoryProgramsThenUserFilesWithStableIds)
{
    auto& box = panel.getPresetBox();
    // With no user files the box holds only the factory programs, with ids counting from 1 (item
    // index + 1).
    ASSERT_EQ (box.getNumItems(), processor.getNumPrograms());
    EXPECT_EQ (box.getItemId (0), 1);
    EXPECT_EQ (box.getItemText (3), processor.getProgramName (3));
    EXPECT_FALSE (hasHeading (box, "User presets"));

    // A file where the folder should be: no user presets, nothing fails.
    const auto folder = StripProcessor::presetFolder();
    ASSERT_TRUE (folder.getParentDirectory().createDirectory());
    ASSERT_TRUE (folder.replaceWithText ("not a folder"));
    panel.refreshPresetMenu();
    EXPECT_EQ (panel.getUserPresetCount(), 0);
    EXPECT_EQ (box.getNumItems(), processor.getNumPrograms());
    ASSERT_TRUE (folder.deleteFile());

    ASSERT_TRUE (folder.createDirectory());
    for (const char* name : {"b.orvane", ".orvane", "a.orvane", "C.orvane", "notes.txt"})
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("x"));
    // notes.txt is skipped because of its extension, leaving 4 preset files.
    panel.refreshPresetMenu();

    EXPECT_TRUE (hasHeading (box, "User presets"));
    // Sorted by path ignoring case: ".orvane" (counted, not listed), a, b, C.
    EXPECT_EQ (panel.getUserPresetCount(), 4);
    const int factory = processor.getNumPrograms();
    ASSERT_EQ (box.getNumItems(), factory + 3);
    EXPECT_EQ (box.getItemText (factory), "a");
    EXPECT_EQ (box.getItemId (factory), 1001);
    EXPECT_EQ (box.getItemId (factory + 2), 1003);
    for (int k = 1; k < 4; ++k)
        EXPECT_EQ (panel.getUserPresetFile (k).getFileNameWithoutExtension(), box.getItemText (factory + k - 1));

    // Selecting a factory program and a user file.
    box.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (processor.getCurrentPresetName(), processor.getProgramName (2));

    // More than 256 files: the first 256 in order.
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE (folder.getChildFile ("p" + juce::String (i).paddedLeft ('0', 3) + ".orvane").replaceWithText ("x"));
    panel.refreshPresetMenu();
    EXPECT_EQ (panel.getUserPresetCount(), 256);
    EXPECT_EQ (box.getNumItems(), factory + 255);
    EXPECT_EQ (box.getItemId (box.getNumItems() - 1), 1255);
    EXPECT_EQ (panel.getUserPresetFile (255).getFileName(), "p251.orvane");
}

TEST_F (PanelActionTest, SaveListsTheNewFileAtOnceAndReportsFailure)
{
    auto& box = panel.getPresetBox();
    setPlainValue (ParamId::outGain, 5.0f);
    // The saved file is listed at once, without a call to refreshPresetMenu.
    panel.saveAs ("Verse Vocal");
    EXPECT_EQ (panel.getMessageText(), "Saved preset \"Verse Vocal\"");
    EXPECT_TRUE (itemTexts (box).contains ("Verse Vocal"));
    EXPECT_TRUE (hasHeading (box, "User presets"));

    // Choosing it in the box loads that file (after another choice: the box
    // already shows the name just saved).
    box.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (processor.getCurrentPresetName(), processor.getProgramName (0));
    setPlainValue (ParamId::outGain, -3.0f);
    const int index = itemTexts (box).indexOf ("Verse Vocal");
    ASSERT_GE (index, 0);
    // The only user file has user index 0, so its id is 1000.
    EXPECT_EQ (box.getItemId (index), 1000);
    box.setSelectedId (box.getItemId (index), juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (plainValue (ParamId::outGain), 5.0f);
    EXPECT_EQ (processor.getCurrentPresetName(), "Verse Vocal");

    // An empty name cannot be saved and yields the failure message instead.
    panel.saveAs ("");
    EXPECT_EQ (panel.getMessageText(), "Could not save the preset");
}

TEST_F (PanelActionTest, SaveDialogSavesOnReturnCancelsOnEscapeAndSurvivesTheEditorClosing)
{
    // The name field starts with the current preset name.
    click (panel.getSaveButton());
    auto* dialog = panel.getSaveDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Save preset");
    ASSERT_NE (dialog->getTextEditor ("name"), nullptr);
    EXPECT_EQ (dialog->getTextEditor ("name")->getText(), processor.getCurrentPresetName());
    dialog->getTextEditor ("name")->setText ("Chorus Vocal");
    EXPECT_TRUE (static_cast<juce::Component*> (dialog)->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    // Return closes the dialog, but the save runs from a queued callback, so the queue is pumped
    // before checking the file.
    pumpMessages();
    EXPECT_EQ (panel.getSaveDialog(), nullptr);
    EXPECT_EQ (panel.getMessageText(), "Saved preset \"Chorus Vocal\"");
    EXPECT_TRUE (StripProcessor::presetFolder().getChildFile ("Chorus Vocal.orvane").existsAsFile());

    click (panel.getSaveButton());
    dialog = panel.getSaveDialog();
    ASSERT_NE (dialog, nullptr);
    dialog->getTextEditor ("name")->setText ("Never");
    EXPECT_TRUE (static_cast<juce::Component*> (dialog)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    pumpMessages();
    EXPECT_EQ (panel.getSaveDialog(), nullptr);
    EXPECT_FALSE (StripProcessor::presetFolder().getChildFile ("Never.orvane").exists());

    // Closing the editor with the dialog open.
    click (panel.getSaveButton());
    ASSERT_NE (panel.getSaveDialog(), nullptr);
    // Destroying the editor while the dialog is open must leave no modal component behind once the
    // queue has run.
    editor.reset();
    pumpMessages();
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

TEST_F (PanelActionTest, SaveDialogOpensWithTheNameSelectedInAFocusedFieldSoTypingReplacesIt)
{
    // Program 3 is set before opening, so the expected selection is the length of its name.
    processor.setCurrentProgram (3);
    click (panel.getSaveButton());
    // Pumping lets queued steps of opening the dialog run, such as taking keyboard focus.
    pumpMessages();
    auto* dialog = panel.getSaveDialog();
    ASSERT_NE (dialog, nullptr);
    auto* field = dialog->getTextEditor ("name");
    ASSERT_NE (field, nullptr);
    EXPECT_TRUE (field->hasKeyboardFocus (false));
    EXPECT_EQ (field->getHighlightedRegion(), juce::Range<int> (0, processor.getProgramName (3).length()));

    // Keys as the system delivers them: to the window, which hands them to the focused component.
    auto* peer = dialog->getPeer();
    ASSERT_NE (peer, nullptr);
    // Each character goes through the peer with its code and with shift for capitals; because the
    // whole name starts selected, the first key replaces it and the field ends up as "Bridge".
    for (const auto c : juce::String ("Bridge"))
        peer->handleKeyPress (juce::KeyPress ((int)c, juce::CharacterFunctions::isUpperCase (c) ? juce::ModifierKeys::shiftModifier : 0, c));
    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
    pumpMessages();
    EXPECT_EQ (panel.getSaveDialog(), nullptr);
    EXPECT_EQ (panel.getMessageText(), "Saved preset \"Bridge\"");
    EXPECT_TRUE (StripProcessor::presetFolder().getChildFile ("Bridge.orvane").existsAsFile());
}

TEST_F (PanelActionTest, SaveShowsListsAndStoresTheNameItsFileCanHold)
{
    auto& box = panel.getPresetBox();
    const struct
    {
        const char* typed;
        const char* stored;
    } cases[] = {{"a/b:c*?", "abc"}, {"  Vocal ? ", "Vocal"}, {"Aux", "_Aux"}};
    for (const auto& c : cases)
    {
        panel.saveAs (c.typed);
        EXPECT_EQ (panel.getMessageText(), "Saved preset \"" + juce::String (c.stored) + "\"") << c.typed;
        EXPECT_EQ (processor.getCurrentPresetName(), c.stored);
        EXPECT_TRUE (itemTexts (box).contains (c.stored)) << c.typed;
        // The trimmed typed text must not appear in the list; for example "Vocal ?" must not be
        // listed beside "Vocal".
        EXPECT_FALSE (itemTexts (box).contains (juce::String (c.typed).trim())) << c.typed;
        panel.timerTick();
        EXPECT_EQ (box.getText(), c.stored);
        // The stored name is also written into the file as its presetName attribute.
        const auto xml = juce::parseXML (StripProcessor::presetFolder().getChildFile (juce::String (c.stored) + ".orvane"));
        ASSERT_NE (xml, nullptr) << c.typed;
        EXPECT_EQ (xml->getStringAttribute ("presetName"), c.stored);
    }

    // A file renamed by hand is known by the name the box lists for it.
    const auto folder = StripProcessor::presetFolder();
    // After the rename, the file's attribute still says "abc"; choosing it must report the file
    // name, "Renamed".
    ASSERT_TRUE (folder.getChildFile ("abc.orvane").moveFileTo (folder.getChildFile ("Renamed.orvane")));
    panel.refreshPresetMenu();
    const int index = itemTexts (box).indexOf ("Renamed");
    ASSERT_GE (index, 0);
    box.setSelectedId (box.getItemId (index), juce::sendNotificationSync);
    EXPECT_EQ (processor.getCurrentPresetName(), "Renamed");
}

TEST_F (PanelActionTest, SavingOverAUserPresetAsksFirstAndCancelGoesBackToTheName)
{
    setPlainValue (ParamId::outGain, 5.0f);
    panel.saveAs ("Verse");
    const auto file = StripProcessor::presetFolder().getChildFile ("Verse.orvane");
    const auto saved = file.loadFileAsString();
    setPlainValue (ParamId::outGain, -4.0f);

    // Sends one key to an alert window through its peer, the way the system delivers keys, then
    // runs the queued callbacks.
    const auto press = [] (juce::AlertWindow* window, juce::KeyPress key)
    {
        ASSERT_NE (window, nullptr);
        ASSERT_NE (window->getPeer(), nullptr);
        window->getPeer()->handleKeyPress (key);
        pumpMessages();
    };
    const juce::KeyPress returnKey (juce::KeyPress::returnKey), escapeKey (juce::KeyPress::escapeKey);

    // A name that is stored as the existing one: the question names the stored one.
    click (panel.getSaveButton());
    pumpMessages();
    ASSERT_NE (panel.getSaveDialog(), nullptr);
    // "Ver/se" loses its slash and is stored as "Verse", which already exists, so Return opens a
    // question instead of writing.
    panel.getSaveDialog()->getTextEditor ("name")->setText ("Ver/se");
    press (panel.getSaveDialog(), returnKey);
    auto* question = panel.getSaveDialog();
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (question->getDescription(), "Replace the preset \"Verse\"?");
    EXPECT_EQ (question->getTextEditor ("name"), nullptr);
    EXPECT_EQ (file.loadFileAsString(), saved);
    save (render (*question), "question");

    // Cancel: back to the name, focused and selected; nothing written.
    press (question, escapeKey);
    auto* again = panel.getSaveDialog();
    ASSERT_NE (again, nullptr);
    auto* field = again->getTextEditor ("name");
    ASSERT_NE (field, nullptr);
    EXPECT_EQ (field->getText(), "Ver/se");
    EXPECT_TRUE (field->hasKeyboardFocus (false));
    EXPECT_EQ (field->getHighlightedRegion(), juce::Range<int> (0, 6));
    save (render (*again), "name");
    EXPECT_EQ (file.loadFileAsString(), saved);
    EXPECT_EQ (panel.getMessageText(), "Saved preset \"Verse\"");
    // The message is cleared here, so the check after replacing sees a message from this save and
    // not the earlier one.
    panel.showMessage ("");

    // Replace.
    press (again, returnKey);
    ASSERT_NE (panel.getSaveDialog(), nullptr);
    press (panel.getSaveDialog(), returnKey);
    EXPECT_EQ (panel.getSaveDialog(), nullptr);
    EXPECT_EQ (panel.getMessageText(), "Saved preset \"Verse\"");
    EXPECT_NE (file.loadFileAsString(), saved);
    // Replacing overwrites the existing file rather than adding one, and the file now holds
    // outGain -4, as a second processor loading it shows.
    EXPECT_EQ (panel.getUserPresetCount(), 1);
    StripProcessor other;
    ASSERT_TRUE (other.loadPresetFile (file));
    EXPECT_FLOAT_EQ (other.parameters.getRawParameterValue (ParamId::outGain)->load(), -4.0f);

    // A new name saves at once.
    click (panel.getSaveButton());
    panel.getSaveDialog()->getTextEditor ("name")->setText ("Chorus");
    press (panel.getSaveDialog(), returnKey);
    EXPECT_EQ (panel.getSaveDialog(), nullptr);
    EXPECT_EQ (panel.getMessageText(), "Saved preset \"Chorus\"");
}

TEST_F (PanelActionTest, AssistStartsStopsEarlyIgnoresAStopInProgressAndFinishesAt30s)
{
    click (panel.getAssistButton());
    // Assistant state 1 means listening and 0 idle; during this test 2 stands for a stop in
    // progress, which a click must leave alone.
    EXPECT_EQ (processor.assistantState.load(), 1);
    playBlocks (20);
    panel.timerTick();
    // While listening, the tick shows the elapsed time on the button, as "LISTENING " followed by
    // a count ending in "s".
    EXPECT_TRUE (panel.getAssistButton().getButtonText().startsWith ("LISTENING "));
    EXPECT_TRUE (panel.getAssistButton().getButtonText().endsWith ("s"));

    // Pressed again: stops early with the result.
    click (panel.getAssistButton());
    EXPECT_EQ (processor.assistantState.load(), 0);
    EXPECT_TRUE (panel.getMessageText().startsWith ("Assistant: ")) << panel.getMessageText();
    panel.timerTick();
    EXPECT_EQ (panel.getAssistButton().getButtonText(), "ASSIST");

    // A stop in progress: nothing happens.
    processor.assistantState.store (2);
    const auto before = panel.getMessageText();
    click (panel.getAssistButton());
    EXPECT_EQ (processor.assistantState.load(), 2);
    EXPECT_EQ (panel.getMessageText(), before);
    processor.assistantState.store (0);

    // Blinking 14 on, 6 off, and finished by the tick at 30 s.
    click (panel.getAssistButton());
    int lit = 0;
    for (int i = 0; i < 20; ++i)
    {
        panel.timerTick();
        lit += panel.getAssistButton().getToggleState() ? 1 : 0;
    }
    EXPECT_EQ (lit, 14);
    // At 30 s the tick finishes the run itself and its result replaces any other message.
    processor.assistantSeconds.store (30.0);
    panel.showMessage ("something else");
    panel.timerTick();
    EXPECT_EQ (processor.assistantState.load(), 0);
    EXPECT_TRUE (panel.getMessageText().startsWith ("Assistant: ")) << panel.getMessageText();
    // The tick first shows the result with 240 ticks and then counts down once within the same
    // tick, leaving 239.
    EXPECT_EQ (panel.getMessageTicks(), 239); // shown by the tick, then counted by it once
}

TEST_F (PanelActionTest, StatusLineRules)
{
    auto& levels = processor.liveLevels;
    const auto status = [this] { return panel.buildStatusLine(); };
    const juce::String warning ("External key selected, but no side-chain is connected (using the channel)\n");
    const juce::String eqKeying ("EQ is keying the dynamics (not in the audio path)\n");

    // At 48 kHz in Digital mode the line gives the mode, the latency and the rate, separated by
    // four spaces.
    setPlainValue (ParamId::mode, 0.0f);
    EXPECT_EQ (status(), "Digital    Latency 0.3 ms    48.0 kHz");

    // Gate keyed externally but off, compressor internal: no warning; the gate on: the warning.
    levels.sideChainActive.store (false);
    setPlainValue (ParamId::gateKey, 2.0f);
    setPlainValue (ParamId::gateOn, 0.0f);
    setPlainValue (ParamId::compKey, 0.0f);
    EXPECT_FALSE (status().contains ("External"));
    setPlainValue (ParamId::gateOn, 1.0f);
    EXPECT_TRUE (status().startsWith (warning));
    levels.sideChainActive.store (true);
    EXPECT_FALSE (status().contains ("External"));
    levels.eqKeying.store (true);
    EXPECT_TRUE (status().startsWith (eqKeying));
    levels.sideChainActive.store (false);
    // When both conditions hold, only the side-chain warning is shown, as the first line.
    EXPECT_TRUE (status().startsWith (warning)); // at most one warning line
    EXPECT_FALSE (status().contains ("EQ is keying"));
    levels.eqKeying.store (false);
    setPlainValue (ParamId::gateOn, 0.0f);

    // In analogue mode the console type and channel replace "Digital" in the line.
    setPlainValue (ParamId::mode, 1.0f);
    setPlainValue (ParamId::consoleType, 1.0f);
    setPlainValue (ParamId::channel, 17.0f);
    processor.currentSampleRate.store (44100.0);
    EXPECT_EQ (status(), "American console, ch 17    Latency 0.3 ms    44.1 kHz");
    // The same latency gives more milliseconds at a lower rate: 1.9 ms at 8 kHz against 0.3 ms at
    // 48 kHz and 44.1 kHz.
    processor.currentSampleRate.store (8000.0);
    EXPECT_EQ (status(), "American console, ch 17    Latency 1.9 ms    8.0 kHz");

    // The tick stores it and the console description follows.
    panel.timerTick();
    EXPECT_EQ (panel.getStatusText(), status());
    EXPECT_TRUE (panel.getConsoleDescription().getText().startsWith ("American: punchy"));
    setPlainValue (ParamId::mode, 0.0f);
    panel.timerTick();
    EXPECT_TRUE (panel.getConsoleDescription().getText().startsWith ("Digital mode: switch on"));
}

TEST_F (PanelActionTest, TickFeedsTheMetersAndTakesThePeaks)
{
    playBlocks (10, 0.5f);
    EXPECT_GT (processor.liveLevels.inputPeak.load(), 0.4f);
    // The tick reads the peak the audio left and resets it to 0, so each peak is taken only once.
    panel.timerTick();
    EXPECT_EQ (processor.liveLevels.inputPeak.load(), 0.0f);
    EXPECT_GT (panel.getLevelMeters().getInputLevel(), -10.0f);
    EXPECT_GT (panel.getDynamicsDisplay().framesPushed(), 0u);
    // A second tick without audio passes peaks of 0: the bars fall.
    const float before = panel.getLevelMeters().getInputLevel();
    panel.timerTick();
    EXPECT_LT (panel.getLevelMeters().getInputLevel(), before);

    // The preset name follows the processor.
    processor.setCurrentProgram (5);
    panel.timerTick();
    EXPECT_EQ (panel.getPresetBox().getText(), processor.getProgramName (5));
}

TEST_F (PanelActionTest, HeaderShowsTheMessageInVioletAndTheStatusLineInDimText)
{
    // One tick first, so the header shows its status line before the count.
    panel.timerTick();
    // The right-hand part of the header, 434 by 38 pixels, where the message and the status line
    // are drawn.
    const auto region = juce::Rectangle<int> (994, 4, 434, 38);
    const auto violetPixels = [&]
    {
        const auto image = renderComponent (panel, 1.0f);
        // A pixel counts as violet when its colour distance from Palette::violet is under 40.
        return countPixels (image, region, [] (juce::Colour c) { return colourDistance (c, Palette::violet) < 40; });
    };
    // The dim status line adds no violet pixels, while a message draws more than 30 of them.
    EXPECT_EQ (violetPixels(), 0);
    panel.showMessage ("Saved preset \"Everything\"");
    const int lit = violetPixels();
    EXPECT_GT (lit, 30);
    save (renderComponent (panel, 1.0f).getClippedImage ({0, 0, 1440, 46}), "header-message");
}

} // namespace orvane::test
