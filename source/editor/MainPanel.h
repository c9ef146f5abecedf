#pragma once

#include "displays/ChainStrip.h"
#include "displays/DynamicsDisplay.h"
#include "displays/LevelMeters.h"
#include "displays/SpectrumDisplay.h"
#include "displays/VuMeters.h"
#include "look/BandStrip.h"
#include "look/CachedLayer.h"
#include "look/Choice.h"
#include "look/Knob.h"
#include "look/ParamPill.h"
#include "look/PillButton.h"
#include "look/Section.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace orvane
{

class StripProcessor;

// The editor's one content component, always laid out at 1440 x 780: the header
// with its actions, the chain view, the displays and meters, the page pills and
// the nine sections with every control. The window scales it as a whole.
class MainPanel : public juce::Component
{
public:
    static constexpr int logicalWidth = 1440;
    static constexpr int logicalHeight = 780;
    static constexpr int headerHeight = 46;
    static constexpr int maxUserPresets = 256;
    static constexpr int firstUserPresetId = 1000;
    static constexpr int messageLength = 240; // ticks
    static constexpr double assistantMaxSeconds = 30.0;

    explicit MainPanel (StripProcessor& processor);
    ~MainPanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Page 0 (EQ & DYNAMICS) or 1 (COLOUR & CONSOLE); clamped.
    void setPage (int newPage);
    int getPage() const noexcept { return page; }

    // Flashes the section of a stage key ("input", "m2", ...); the tick fades it out.
    void flashSection (const juce::String& stageKey);

    // Rebuilds the preset box: factory programs, then the user preset files.
    void refreshPresetMenu();

    // The periodic update, called by the editor's timer every 33 ms. It repaints
    // only what changed: nothing on a tick where nothing drawn did.
    void timerTick();

    // Violet text in the header for 240 ticks.
    void showMessage (const juce::String& text);

    // The status line as the tick builds it from the processor's state.
    juce::String buildStatusLine() const;

    // The header strip.
    static juce::Rectangle<int> headerStrip() noexcept { return {0, 0, logicalWidth, headerHeight}; }
    // Where the status line and the messages are drawn, with room for their antialiasing: what they repaint.
    static juce::Rectangle<int> statusArea() noexcept { return {992, 2, 438, 42}; }

    // What the header actions do (also reached through the buttons' clicks).
    // saveAs saves without asking; the dialog asks before it replaces a user preset.
    void saveAs (const juce::String& name);
    void openSaveDialog();

    //==============================================================================
    // Read access for tests, the snapshot program and the benchmark.
    juce::ComboBox& getPresetBox() noexcept { return presetBox; }
    PillButton& getSaveButton() noexcept { return saveButton; }
    PillButton& getAssistButton() noexcept { return assistButton; }
    PillButton& getDigitalButton() noexcept { return digitalButton; }
    PillButton& getAnalogueButton() noexcept { return analogueButton; }
    PillButton& getSlotAButton() noexcept { return slotAButton; }
    PillButton& getSlotBButton() noexcept { return slotBButton; }
    PillButton& getCopyButton() noexcept { return copyButton; }
    PillButton& getPagePill (int index) noexcept { return index == 0 ? pagePill0 : pagePill1; }
    ChainStrip& getChainStrip() noexcept { return chainStrip; }
    SpectrumDisplay& getSpectrumDisplay() noexcept { return spectrumDisplay; }
    DynamicsDisplay& getDynamicsDisplay() noexcept { return dynamicsDisplay; }
    VuMeters& getVuMeters() noexcept { return vuMeters; }
    LevelMeters& getLevelMeters() noexcept { return levelMeters; }
    juce::Label& getConsoleDescription() noexcept { return consoleDescription; }
    // The sections in declaration order: Input, Output, EQ, Gate / Expander, Compressor,
    // Transient, De-Esser, Drive, Analogue Console.
    Section& getSection (int index) noexcept { return *sectionList[(size_t)juce::jlimit (0, 8, index)]; }
    Section* findSection (const juce::String& stageKey) const;
    BandStrip& getBandStrip (int index) noexcept { return *bandStrips[(size_t)juce::jlimit (0, 3, index)]; }
    int getUserPresetCount() const noexcept { return userPresetCount; }
    const juce::File& getUserPresetFile (int index) const noexcept { return userPresetFiles[(size_t)juce::jlimit (0, maxUserPresets - 1, index)]; }
    const juce::String& getStatusText() const noexcept { return statusText; }
    const juce::String& getMessageText() const noexcept { return messageText; }
    int getMessageTicks() const noexcept { return messageTicks; }
    const juce::String& getHighlightKey() const noexcept { return highlightKey; }
    float getHighlightLevel() const noexcept { return highlightLevel; }
    juce::AlertWindow* getSaveDialog() const noexcept { return saveDialog.getComponent(); }

private:
    Knob* addKnob (juce::Component& parent, const char* parameterId, const juce::String& label, juce::Colour accent, bool bipolar);
    Choice* addChoice (juce::Component& parent, const char* parameterId, const juce::String& label);
    ParamPill* addPill (juce::Component& parent, const char* parameterId, const juce::String& text, juce::Colour accent);
    void buildControls();
    void setTooltips();
    void installHeaderCallbacks();
    void dimSection (Section& section);
    void presetSelected();
    void openNameDialog (const juce::String& name);
    void nameChosen (const juce::String& name);
    // Shows one step of the save dialog's flow; then gets whether it was accepted.
    void runSaveDialog (juce::AlertWindow* dialog, std::function<void (MainPanel&, juce::AlertWindow&, bool)> then);
    void assistPressed();
    void setMode (float normalised);
    float rawValue (int parameterIndex, float fallback) const;

    // What the status line says depends on these alone.
    struct StatusInputs
    {
        bool missingSideChain = false, eqKeying = false, analogue = false;
        int consoleType = 0, channel = 1, latencySamples = 0;
        double rate = 0.0;

        bool operator== (const StatusInputs& o) const noexcept
        {
            return missingSideChain == o.missingSideChain && eqKeying == o.eqKeying && analogue == o.analogue &&
                   consoleType == o.consoleType && channel == o.channel && latencySamples == o.latencySamples && rate == o.rate;
        }
    };
    StatusInputs readStatusInputs() const noexcept;
    void layoutSections();

    StripProcessor& processor;
    juce::AudioProcessorValueTreeState& state;
    std::vector<std::unique_ptr<juce::Component>> ownedControls;

    juce::ComboBox presetBox;
    PillButton saveButton, assistButton, digitalButton, analogueButton, slotAButton, slotBButton, copyButton;
    std::array<juce::File, maxUserPresets> userPresetFiles;
    int userPresetCount = 0;

    ChainStrip chainStrip;
    SpectrumDisplay spectrumDisplay;
    DynamicsDisplay dynamicsDisplay;
    VuMeters vuMeters;
    LevelMeters levelMeters;

    PillButton pagePill0, pagePill1;
    int page = 0;

    Section inputSection, outputSection, eqSection, gateSection, compSection, transientSection, deEsserSection, driveSection,
        consoleSection;
    std::array<Section*, 9> sectionList;
    std::map<juce::String, Section*> sectionMap;

    std::vector<Knob*> inputKnobs, outputKnobs, gateKnobs, compKnobs, transientKnobs, deEsserKnobs, driveKnobs, consoleKnobs;
    ParamPill* polarityPill = nullptr;
    Choice* gateMode = nullptr;
    Choice* gateKey = nullptr;
    Choice* compCharacter = nullptr;
    Choice* compKey = nullptr;
    ParamPill* gateListen = nullptr;
    ParamPill* autoRelease = nullptr;
    ParamPill* autoGain = nullptr;
    ParamPill* deEsserListen = nullptr;
    Choice* deEsserMode = nullptr;
    Choice* driveType = nullptr;
    Choice* consoleType = nullptr;

    std::array<std::unique_ptr<BandStrip>, 4> bandStrips;
    juce::Label consoleDescription;

    int blinkCounter = 0;
    int messageTicks = 0;
    juce::String statusText;
    StatusInputs shownStatusInputs;
    bool statusValid = false;
    juce::String messageText;
    juce::String highlightKey;
    float highlightLevel = 0.0f;

    // The open step of the save dialog (the name, or whether to replace), if any:
    // dismissed when the panel goes.
    juce::Component::SafePointer<juce::AlertWindow> saveDialog;

    // The panel's surface and header band: the displays repaint 30 times a second
    // over it, and painting its gradients and grain each time cost more than they do.
    CachedLayer background{true};

    // Fonts made once, so that painting the header does not build them.
    juce::Font titleFont, consoleFont, statusFont;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainPanel)
};

} // namespace orvane
