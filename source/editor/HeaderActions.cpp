// The header's actions: presets, save, the assistant, the mode pair and the A/B slots.

#include "MainPanel.h"
#include "processor/ParameterIds.h"
#include "processor/StripProcessor.h"

#include <algorithm>

namespace orvane
{

void MainPanel::installHeaderCallbacks()
{
    presetBox.setTooltip ("Factory and user presets");
    saveButton.setTooltip ("Save the current settings (and module order) as a user preset");
    assistButton.setTooltip ("Assistant: press, play the track for 5-30 seconds, press again. Sets the input trim so the channel sits at 0 "
                             "VU (-18 dBFS), and the gate, compressor and de-esser thresholds from what it heard");
    digitalButton.setTooltip ("Digital: clean, exact and silent. Constant-Q EQ, feed-forward compressor, no noise or console colour");
    analogueButton.setTooltip ("Analogue: the sound of a console channel. Harmonics that grow with level, the console's EQ curves, "
                               "feedback compression, per-channel component tolerances and an optional noise floor");
    slotAButton.setTooltip ("Settings slot A");
    slotBButton.setTooltip ("Settings slot B (starts as a copy of A)");
    copyButton.setTooltip ("Copy the current slot to the other one");

    presetBox.onChange = [this] { presetSelected(); };
    saveButton.onClick = [this] { openSaveDialog(); };
    assistButton.onClick = [this] { assistPressed(); };
    digitalButton.onClick = [this] { setMode (0.0f); };
    analogueButton.onClick = [this] { setMode (1.0f); };
    slotAButton.onClick = [this]
    {
        processor.selectSlot (0);
        showMessage ("Slot A");
    };
    slotBButton.onClick = [this]
    {
        processor.selectSlot (1);
        showMessage ("Slot B");
    };
    copyButton.onClick = [this]
    {
        processor.copyToOtherSlot();
        showMessage (processor.getActiveSlot() == 1 ? "Copied B to A" : "Copied A to B");
    };
}

void MainPanel::refreshPresetMenu()
{
    presetBox.clear (juce::dontSendNotification);
    const int programs = juce::jlimit (0, firstUserPresetId - 1, processor.getNumPrograms());
    for (int i = 0; i < programs; ++i)
    {
        const auto name = processor.getProgramName (i);
        if (name.isNotEmpty())
            presetBox.addItem (name, i + 1);
    }

    userPresetCount = 0;
    const auto folder = StripProcessor::presetFolder();
    auto files = folder.isDirectory() ? folder.findChildFiles (juce::File::findFiles, false, "*.orvane") : juce::Array<juce::File>();
    std::sort (files.begin(), files.end(),
               [] (const juce::File& a, const juce::File& b) { return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0; });

    if (!files.isEmpty())
        presetBox.addSectionHeading ("User presets");
    for (const auto& file : files)
    {
        if (userPresetCount >= maxUserPresets)
            break;
        userPresetFiles[(size_t)userPresetCount] = file;
        // A nameless file keeps its slot, so that every later ID still matches its position.
        const auto name = StripProcessor::userPresetName (file);
        if (name.isNotEmpty())
            presetBox.addItem (name, firstUserPresetId + userPresetCount);
        ++userPresetCount;
    }

    presetBox.setText (processor.getCurrentPresetName(), juce::dontSendNotification);
}

void MainPanel::presetSelected()
{
    const int id = presetBox.getSelectedId();
    if (id <= 0)
        return;
    if (id < firstUserPresetId)
    {
        processor.setCurrentProgram (id - 1);
        return;
    }
    const int k = id - firstUserPresetId;
    if (k < userPresetCount)
        processor.loadPresetFile (userPresetFiles[(size_t)k]);
}

void MainPanel::openSaveDialog()
{
    if (saveDialog != nullptr)
    {
        saveDialog->toFront (true);
        return;
    }
    openNameDialog (processor.getCurrentPresetName());
}

void MainPanel::openNameDialog (const juce::String& name)
{
    auto* dialog = new juce::AlertWindow ("Save preset", "Name for the new preset:", juce::MessageBoxIconType::NoIcon, nullptr);
    dialog->addTextEditor ("name", name, {});
    dialog->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The window puts its buttons first in the focus order, so Save took the focus
    // and what the user typed at once was lost: the name field comes first, and it
    // selects its text when focused, so typing replaces the name.
    if (auto* field = dialog->getTextEditor ("name"))
        field->setExplicitFocusOrder (1);

    runSaveDialog (dialog,
                   [] (MainPanel& panel, juce::AlertWindow& window, bool accepted)
                   {
                       if (!accepted)
                           return;
                       auto* field = window.getTextEditor ("name");
                       panel.nameChosen (field != nullptr ? field->getText() : juce::String());
                   });
}

void MainPanel::nameChosen (const juce::String& name)
{
    // Saving over a user preset loses the old one for good, so that step is asked
    // for inside the save dialog's flow; Cancel goes back to the name.
    const auto file = StripProcessor::userPresetFile (name);
    if (!file.existsAsFile())
    {
        saveAs (name);
        return;
    }

    const auto question = "Replace the preset \"" + StripProcessor::userPresetName (file) + "\"?";
    auto* dialog = new juce::AlertWindow ("Save preset", question, juce::MessageBoxIconType::NoIcon, nullptr);
    dialog->setDescription (question); // what a screen reader says of the window
    dialog->addButton ("Replace", 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    runSaveDialog (dialog, [name] (MainPanel& panel, juce::AlertWindow&, bool accepted)
                   { accepted ? panel.saveAs (name) : panel.openNameDialog (name); });
}

void MainPanel::runSaveDialog (juce::AlertWindow* dialog, std::function<void (MainPanel&, juce::AlertWindow&, bool)> then)
{
    saveDialog = dialog;
    juce::Component::SafePointer<MainPanel> panel (this);
    dialog->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [panel, dialog, then = std::move (then)] (int result)
                                 {
                                     // The editor may have closed while the dialog was open.
                                     if (panel == nullptr)
                                         return;
                                     // This window goes once the callback returns; the next step may open one.
                                     panel->saveDialog = nullptr;
                                     then (*panel, *dialog, result == 1);
                                 }),
                             true);
}

void MainPanel::saveAs (const juce::String& name)
{
    // The name the preset was stored under, which is what the preset box lists.
    if (processor.savePresetFile (name))
        showMessage ("Saved preset \"" + processor.getCurrentPresetName() + "\"");
    else
        showMessage ("Could not save the preset");
    refreshPresetMenu();
}

void MainPanel::assistPressed()
{
    if (processor.assistantState.load() == 1)
        showMessage (processor.finishAssistant());
    else
        processor.startAssistant();
}

void MainPanel::setMode (float normalised)
{
    auto* parameter = state.getParameter (ParamId::mode);
    if (parameter == nullptr)
        return;
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (normalised);
    parameter->endChangeGesture();
}

} // namespace orvane
