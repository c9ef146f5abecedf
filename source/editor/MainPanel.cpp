/*
 * Builds and lays out the editor's main surface: header controls, the chain strip, three displays,
 * two meters and nine parameter sections. buildControls creates every parameter control through
 * addKnob, addChoice and addPill, which give ownership to ownedControls and return raw pointers
 * kept in per-section members. setTooltips and layoutSections reach the controls through those
 * pointers and by their position in the knob vectors. The seven paged sections share one area, and
 * setPage shows one group at a time while input and output stay visible. Chain-strip and spectrum
 * clicks go through sectionMap keys to switch page and flash a section, and power changes dim a
 * section's children through dimSection.
 */
#include "MainPanel.h"

#include "look/Drawing.h"
#include "look/LayoutGrid.h"
#include "look/Palette.h"
#include "processor/ParameterIds.h"
#include "processor/StripProcessor.h"

namespace orvane
{

// The console section's power parameter is ParamId::mode, so its power button is the
// Digital/Analogue switch. Input and output get no parameter state and no power parameter. The
// visibility and backdrop loops walk sectionList.
MainPanel::MainPanel (StripProcessor& owner)
    : processor (owner),
      state (owner.parameters),
      saveButton ("SAVE", Palette::aqua),
      assistButton ("ASSIST", Palette::violet),
      digitalButton ("DIGITAL", Palette::aqua),
      analogueButton ("ANALOGUE", Palette::gold),
      slotAButton ("A", Palette::yellow),
      slotBButton ("B", Palette::yellow),
      copyButton ("A > B", Palette::aqua),
      chainStrip (owner),
      spectrumDisplay (owner),
      dynamicsDisplay (owner),
      vuMeters (owner),
      pagePill0 ("EQ & DYNAMICS", Palette::aqua),
      pagePill1 ("COLOUR & CONSOLE", Palette::aqua),
      inputSection ("Input", nullptr, {}, Palette::aqua),
      outputSection ("Output", nullptr, {}, Palette::aqua),
      eqSection ("EQ", &owner.parameters, ParamId::eqOn, Palette::orange),
      gateSection ("Gate / Expander", &owner.parameters, ParamId::gateOn, Palette::aqua),
      compSection ("Compressor", &owner.parameters, ParamId::compOn, Palette::rose),
      transientSection ("Transient", &owner.parameters, ParamId::trOn, Palette::sky),
      deEsserSection ("De-Esser", &owner.parameters, ParamId::dsOn, Palette::pink),
      driveSection ("Drive", &owner.parameters, ParamId::drvOn, Palette::yellow),
      consoleSection ("Analogue Console", &owner.parameters, ParamId::mode, Palette::gold),
      sectionList{&inputSection, &outputSection, &eqSection, &gateSection, &compSection,
                  &transientSection, &deEsserSection, &driveSection, &consoleSection},
      titleFont (makeTextFont (21.0f, true)),
      consoleFont (makeTextFont (10.0f)),
      statusFont (makeTextFont (11.5f))
{
    dynamicsDisplay.setTooltip ("Left: the gate + compressor transfer curve with the live detector level. Right: input and output level, "
                                "compressor gain reduction (red, hanging from 0 dB) and gate closing (shaded)");
    vuMeters.setTooltip ("VU meters: input (after the trim) and output. 0 VU = -18 dBFS, the level an analogue desk is happiest at. "
                         "The red light shows peaks above -1 dBFS");

    // The description label is a child of the console section, so it appears only on page 1 and
    // dimSection dims it with the console's controls. A minimum horizontal scale of 1 keeps the
    // text from being squeezed to fit.
    consoleDescription.setFont (makeTextFont (10.5f));
    consoleDescription.setColour (juce::Label::textColourId, Palette::textDim);
    consoleDescription.setJustificationType (juce::Justification::topLeft);
    consoleDescription.setMinimumHorizontalScale (1.0f);
    consoleSection.addAndMakeVisible (consoleDescription);

    // The menu is filled before installHeaderCallbacks sets presetBox.onChange, and
    // refreshPresetMenu sets its text without notification, so building the menu selects no
    // preset.
    refreshPresetMenu();
    installHeaderCallbacks();
    for (auto* c : std::initializer_list<juce::Component*>{&presetBox, &saveButton, &assistButton, &digitalButton, &analogueButton,
                                                           &slotAButton, &slotBButton, &copyButton})
        addAndMakeVisible (c);

    // A negative page leaves the current page as it is; the stage key is flashed either way.
    chainStrip.onStageClicked = [this] (int stagePage, const juce::String& stageId)
    {
        if (stagePage >= 0)
            setPage (stagePage);
        flashSection (stageId);
    };
    // Every band selection leads to page 0 and the EQ section, whose key in sectionMap is m3.
    spectrumDisplay.onBandSelected = [this] (int)
    {
        setPage (0);
        flashSection ("m3");
    };
    addAndMakeVisible (chainStrip);
    addAndMakeVisible (spectrumDisplay);
    addAndMakeVisible (dynamicsDisplay);
    addAndMakeVisible (vuMeters);
    addAndMakeVisible (levelMeters);

    // The shared radio group makes the two pills exclusive. setPage sets their states without
    // notification, so a page change from code does not fire onClick again.
    pagePill0.setRadioGroupId (77);
    pagePill1.setRadioGroupId (77);
    pagePill0.setClickingTogglesState (true);
    pagePill1.setClickingTogglesState (true);
    pagePill0.onClick = [this] { setPage (0); };
    pagePill1.onClick = [this] { setPage (1); };
    addAndMakeVisible (pagePill0);
    addAndMakeVisible (pagePill1);

    // All sections start hidden. setPage below decides which paged ones show; input and output
    // belong to no page and are shown here.
    for (auto* section : sectionList)
        addChildComponent (section);
    inputSection.setVisible (true);
    outputSection.setVisible (true);

    // Must run before setTooltips, the dimming loop and layoutSections, which all use the pointers
    // it fills.
    buildControls();
    setTooltips();

    // Stage keys sent by the chain strip: m0 to m5 map the module stages to their sections.
    sectionMap = {{"input", &inputSection},  {"output", &outputSection}, {"console", &consoleSection},
                  {"m0", &gateSection},      {"m1", &transientSection}, {"m2", &compSection},
                  {"m3", &eqSection},        {"m4", &deEsserSection},   {"m5", &driveSection}};

    // Input and output are left out because they have no power parameter. The call right after
    // setting each callback matches the section's dimming to its current power state.
    for (auto* section : {&eqSection, &gateSection, &compSection, &transientSection, &deEsserSection, &driveSection, &consoleSection})
    {
        section->onPowerChanged = [this, section] { dimSection (*section); };
        dimSection (*section);
    }

    // The panel's surface painted into the images of the children that do not
    // cover their area, so that the panel need not paint under them each frame.
    const auto onPanelSurface = [] (juce::Component& child)
    {
        return [&child] (juce::Graphics& g)
        {
            const juce::Graphics::ScopedSaveState saved (g);
            g.addTransform (juce::AffineTransform::translation ((float)-child.getX(), (float)-child.getY()));
            paintEditorBackground (g, {0.0f, 0.0f, (float)logicalWidth, (float)logicalHeight});
        };
    };
    chainStrip.setBackdrop (onPanelSurface (chainStrip));
    levelMeters.setBackdrop (onPanelSurface (levelMeters));
    for (auto* section : sectionList)
        section->setBackdrop (onPanelSurface (*section));

    // The page is set first so visibility is settled. setSize then calls resized, since the size
    // changes from empty, and that lays out every section.
    setPage (0);
    setSize (logicalWidth, logicalHeight);
}

MainPanel::~MainPanel()
{
    // The dialog's callback refers to this panel: it goes first (its callback then sees no panel).
    if (auto* dialog = saveDialog.getComponent())
        delete dialog;
}

//==============================================================================
Knob* MainPanel::addKnob (juce::Component& parent, const char* parameterId, const juce::String& label, juce::Colour accent, bool bipolar)
{
    // The Knob is added to its parent but owned by ownedControls, and the returned pointer stays
    // valid while the panel holds it. addChoice and addPill follow the same pattern.
    auto knob = std::make_unique<Knob> (state, parameterId, label, accent, bipolar);
    auto* raw = knob.get();
    parent.addAndMakeVisible (raw);
    ownedControls.push_back (std::move (knob));
    return raw;
}

Choice* MainPanel::addChoice (juce::Component& parent, const char* parameterId, const juce::String& label)
{
    auto choice = std::make_unique<Choice> (state, parameterId, label);
    auto* raw = choice.get();
    parent.addAndMakeVisible (raw);
    ownedControls.push_back (std::move (choice));
    return raw;
}

ParamPill* MainPanel::addPill (juce::Component& parent, const char* parameterId, const juce::String& text, juce::Colour accent)
{
    auto pill = std::make_unique<ParamPill> (state, parameterId, text, accent);
    auto* raw = pill.get();
    parent.addAndMakeVisible (raw);
    ownedControls.push_back (std::move (pill));
    return raw;
}

void MainPanel::buildControls()
{
    using namespace ParamId;
    const auto aqua = Palette::aqua, sky = Palette::sky, orange = Palette::orange, rose = Palette::rose, pink = Palette::pink,
               yellow = Palette::yellow, gold = Palette::gold;

    // fromUTF8 reads the escaped bytes as UTF-8 text for the pill's label.
    polarityPill = addPill (inputSection, polarity, juce::String::fromUTF8 ("\xc3\x98  POLARITY"), aqua);
    // Order matters: setTooltips picks these knobs by index (0 trim, 1 high-pass, 2 low-pass), and
    // layoutSections lays them out in this order.
    inputKnobs = {addKnob (inputSection, inGain, "Trim", aqua, true), addKnob (inputSection, hpf, "High-Pass", sky, false),
                  addKnob (inputSection, lpf, "Low-Pass", sky, false)};

    outputKnobs = {addKnob (outputSection, outGain, "Gain", aqua, true), addKnob (outputSection, pan, "Pan", aqua, true),
                   addKnob (outputSection, width, "Width", aqua, false), addKnob (outputSection, mix, "Mix", aqua, false)};

    struct Band
    {
        const char *title, *freq, *gain, *q, *qLabel, *bell;
    };
    // A null bell marks a band with no shelf/bell switch; only the two outer bands have one.
    const Band bands[] = {
        {"LF", eq1Freq, eq1Gain, eq1Q, "Q / Slope", eqLfBell},
        {"LMF", eq2Freq, eq2Gain, eq2Q, "Q", nullptr},
        {"HMF", eq3Freq, eq3Gain, eq3Q, "Q", nullptr},
        {"HF", eq4Freq, eq4Gain, eq4Q, "Q / Slope", eqHfBell},
    };
    // Four bands, matching the four slices layoutSections cuts from the EQ section. Each strip's
    // knobs are owned by ownedControls, the strip itself by bandStrips.
    for (size_t i = 0; i < 4; ++i)
    {
        const auto& b = bands[i];
        auto strip = std::make_unique<BandStrip> (b.title, orange);
        strip->items = {addKnob (*strip, b.freq, "Freq", orange, false), addKnob (*strip, b.gain, "Gain", orange, true),
                        addKnob (*strip, b.q, b.qLabel, orange, false)};
        if (b.bell != nullptr)
        {
            auto* bell = addPill (*strip, b.bell, "BELL", orange);
            bell->setTooltip ("Switch the band from shelf to bell");
            strip->pill = bell;
        }
        eqSection.addAndMakeVisible (*strip);
        bandStrips[i] = std::move (strip);
    }

    gateMode = addChoice (gateSection, ParamId::gateMode, "Mode");
    gateKey = addChoice (gateSection, ParamId::gateKey, "Key");
    // Eight knobs for a 3-column grid, with the listen pill in the ninth cell. gateKnobs[2] (Hyst)
    // gets its tooltip by that index.
    gateKnobs = {addKnob (gateSection, gateThr, "Thresh", orange, false),    addKnob (gateSection, gateRange, "Range", aqua, false),
                 addKnob (gateSection, gateHyst, "Hyst", aqua, false),       addKnob (gateSection, gateAttack, "Attack", aqua, false),
                 addKnob (gateSection, gateHold, "Hold", aqua, false),       addKnob (gateSection, gateRelease, "Release", aqua, false),
                 addKnob (gateSection, gateKeyHpf, "Key HP", sky, false),    addKnob (gateSection, gateKeyLpf, "Key LP", sky, false)};
    gateListen = addPill (gateSection, ParamId::gateListen, "KEY LISTEN", yellow);

    compCharacter = addChoice (compSection, compChar, "Character");
    compKey = addChoice (compSection, ParamId::compKey, "Key");
    // Eight knobs in a 4-column grid, so two rows. Index 7 (SC HPF) is referenced by setTooltips.
    compKnobs = {addKnob (compSection, compThr, "Thresh", orange, false),   addKnob (compSection, compRatio, "Ratio", rose, false),
                 addKnob (compSection, compAttack, "Attack", rose, false),  addKnob (compSection, compRelease, "Release", rose, false),
                 addKnob (compSection, compKnee, "Knee", rose, false),      addKnob (compSection, compMakeup, "Makeup", aqua, true),
                 addKnob (compSection, compMix, "Mix", rose, false),        addKnob (compSection, compScHpf, "SC HPF", sky, false)};
    autoRelease = addPill (compSection, compAutoRel, "AUTO REL", rose);
    autoGain = addPill (compSection, compAutoGain, "AUTO GAIN", aqua);

    transientKnobs = {addKnob (transientSection, trAttack, "Attack", sky, true), addKnob (transientSection, trSustain, "Sustain", sky, true),
                      addKnob (transientSection, trSpeed, "Speed", sky, false), addKnob (transientSection, trMix, "Mix", sky, false)};

    deEsserMode = addChoice (deEsserSection, dsMode, "Mode");
    deEsserListen = addPill (deEsserSection, dsListen, "LISTEN", yellow);
    deEsserKnobs = {addKnob (deEsserSection, dsFreq, "Freq", pink, false), addKnob (deEsserSection, dsThr, "Thresh", orange, false),
                    addKnob (deEsserSection, dsRange, "Range", pink, false)};

    driveType = addChoice (driveSection, drvType, "Type");
    driveKnobs = {addKnob (driveSection, drvDrive, "Drive", yellow, false), addKnob (driveSection, drvTone, "Tone", yellow, true),
                  addKnob (driveSection, drvMix, "Mix", yellow, false), addKnob (driveSection, drvOut, "Output", aqua, true)};

    consoleType = addChoice (consoleSection, ParamId::consoleType, "Console");
    consoleKnobs = {addKnob (consoleSection, consoleDrive, "Drive", gold, false), addKnob (consoleSection, noise, "Noise", gold, false),
                    addKnob (consoleSection, channel, "Channel", gold, false)};
}

void MainPanel::setTooltips()
{
    // Each tip is set only when isBound reports true for that control.
    const auto knobTip = [] (Knob* knob, const char* text)
    {
        if (knob->isBound())
            knob->getSlider().setTooltip (text);
    };
    const auto choiceTip = [] (Choice* choice, const char* text)
    {
        if (choice->isBound())
            choice->getBox().setTooltip (text);
    };
    const auto pillTip = [] (ParamPill* pill, const char* text)
    {
        if (pill->isBound())
            pill->setTooltip (text);
    };

    knobTip (inputKnobs[0], "Input trim: aim for about 0 VU on the input meter (-18 dBFS), where the analogue console sounds as intended");
    knobTip (inputKnobs[1], "18 dB/oct high-pass (the drag handle HP on the EQ display)");
    knobTip (inputKnobs[2], "12 dB/oct low-pass (the drag handle LP on the EQ display)");
    knobTip (outputKnobs[1], "Pan: constant power for mono sources, balance for stereo sources");
    knobTip (outputKnobs[3], "Dry/wet of the whole strip, for parallel processing");

    choiceTip (gateMode, "Gate: closes to the range below the threshold. Expander: turns down gently (1:2) below the threshold");
    choiceTip (gateKey, "What the gate listens to: the channel itself, the EQ (EQ leaves the audio path and shapes the key) or the "
                        "external side-chain input");
    knobTip (gateKnobs[2], "Hysteresis: the gate closes this much below the threshold, so it does not chatter");
    pillTip (gateListen, "Hear the filtered key signal the gate listens to");

    choiceTip (compCharacter, "VCA: clean and precise. FET: fast, grabby, adds grit. Opto: smooth, program-dependent release. Vari-Mu: "
                              "gentle, ratio grows with level");
    choiceTip (compKey, "What the compressor listens to: the channel itself, the EQ (EQ leaves the audio path and shapes the key) or the "
                        "external side-chain input");
    knobTip (compKnobs[7], "Side-chain high-pass: keeps the low end from driving the compressor");
    pillTip (autoRelease, "Program-dependent release: fast for peaks, slow for sustained compression");
    pillTip (autoGain, "Automatic makeup gain that follows the average gain reduction");

    knobTip (transientKnobs[0], "More (or less) attack on every hit, independent of level");
    knobTip (transientKnobs[1], "More (or less) body and ring after each hit");
    knobTip (transientKnobs[2], "How long a transient lasts: short for clicks, longer for punch");

    choiceTip (deEsserMode, "Split: only the sibilance band is turned down. Wide: the whole signal dips on each 's'");
    pillTip (deEsserListen, "Hear the sibilance band only, to tune the frequency");

    choiceTip (driveType, "Tape: soft, slightly asymmetric, rounded top. Tube: warm even harmonics. Transformer: the low end saturates "
                          "first. Transistor: harder, brighter edge");
    knobTip (driveKnobs[0], "Saturation amount; the level is compensated automatically");

    choiceTip (consoleType, "The analogue desk's voicing: EQ curves, harmonic balance and bandwidth");
    knobTip (consoleKnobs[0], "How hot the desk runs: more harmonics at the same level");
    knobTip (consoleKnobs[1], "The desk's noise floor (independent on each side). Off by default");
    knobTip (consoleKnobs[2], "Each channel number has its own small component tolerances (EQ, filters, thresholds, left/right balance)");

    // getPowerButton may return null, hence the check.
    if (auto* power = consoleSection.getPowerButton())
        power->setTooltip ("Analogue mode (also in the header)");
}

void MainPanel::dimSection (Section& section)
{
    const float alpha = section.isPoweredOn() ? 1.0f : 0.5f;
    // Only knobs, choices, band strips and labels are dimmed; pills directly in a section keep
    // full opacity. EQ knobs are children of their band strip, so they dim with it, bell pill
    // included.
    for (auto* child : section.getChildren())
        if (dynamic_cast<Knob*> (child) != nullptr || dynamic_cast<Choice*> (child) != nullptr || dynamic_cast<BandStrip*> (child) != nullptr ||
            dynamic_cast<juce::Label*> (child) != nullptr)
            child->setAlpha (alpha);
    section.repaint();
}

Section* MainPanel::findSection (const juce::String& stageKey) const
{
    // An unknown key gives null.
    const auto found = sectionMap.find (stageKey);
    return found != sectionMap.end() ? found->second : nullptr;
}

//==============================================================================
void MainPanel::setPage (int newPage)
{
    // Clamped to 0 or 1, so 5 shows page 1 and -3 shows page 0. Page 0 holds EQ, gate and
    // compressor; page 1 holds transient, de-esser, drive and console over the same horizontal
    // span.
    page = juce::jlimit (0, 1, newPage);
    eqSection.setVisible (page == 0);
    gateSection.setVisible (page == 0);
    compSection.setVisible (page == 0);
    transientSection.setVisible (page == 1);
    deEsserSection.setVisible (page == 1);
    driveSection.setVisible (page == 1);
    consoleSection.setVisible (page == 1);
    pagePill0.setToggleState (page == 0, juce::dontSendNotification);
    pagePill1.setToggleState (page == 1, juce::dontSendNotification);
}

void MainPanel::flashSection (const juce::String& stageKey)
{
    // Only stores the key and a full highlight level; nothing is repainted here.
    highlightKey = stageKey;
    highlightLevel = 1.0f;
}

//==============================================================================
void MainPanel::resized()
{
    // Fixed coordinates in the panel's logical size. The header controls share y 11 and height 26.
    presetBox.setBounds (318, 11, 186, 26);
    saveButton.setBounds (508, 11, 48, 26);
    assistButton.setBounds (568, 11, 104, 26);
    digitalButton.setBounds (684, 11, 76, 26);
    analogueButton.setBounds (762, 11, 88, 26);
    slotAButton.setBounds (864, 11, 30, 26);
    slotBButton.setBounds (896, 11, 30, 26);
    copyButton.setBounds (930, 11, 52, 26);

    chainStrip.setBounds (12, 54, 1416, 44);
    spectrumDisplay.setBounds (12, 106, 560, 284);
    dynamicsDisplay.setBounds (580, 106, 440, 284);
    // 284 high, which layoutMeters splits into two 120-high meters with an 8-pixel gap.
    vuMeters.setBounds (1028, 106, 330, 284);
    levelMeters.setBounds (1366, 110, 62, 276);

    pagePill0.setBounds (148, 398, 130, 24);
    pagePill1.setBounds (284, 398, 160, 24);

    // Paged sections start at y 430, below the page pills; input and output start at 398 beside
    // them. Page 0 spans x 148 to 1272: EQ 148-618, gate 626-916, compressor 924-1272. Page 1
    // covers the same span with transient 148-378, de-esser 386-676, drive 684-984 and console
    // 992-1272.
    inputSection.setBounds (12, 398, 128, 370);
    outputSection.setBounds (1280, 398, 148, 370);
    eqSection.setBounds (148, 430, 470, 338);
    gateSection.setBounds (626, 430, 290, 338);
    compSection.setBounds (924, 430, 348, 338);
    transientSection.setBounds (148, 430, 230, 338);
    deEsserSection.setBounds (386, 430, 290, 338);
    driveSection.setBounds (684, 430, 300, 338);
    consoleSection.setBounds (992, 430, 280, 338);

    // Runs after the section bounds are set, because it works from each section's content bounds.
    layoutSections();
}

namespace
{
std::vector<juce::Component*> asComponents (const std::vector<Knob*>& knobs)
{
    // Copies the Knob pointers as Component pointers for layoutGrid.
    return {knobs.begin(), knobs.end()};
}

// A top row of two halves, each inset 4 at the sides.
void placeTopRow (juce::Component* left, juce::Component* right, juce::Rectangle<int> content)
{
    // Example: content 270 wide gives half 135, so the left item sits at x+4 and the right at
    // x+139, both 127 wide and 46 high. A null side is skipped.
    const int half = content.getWidth() / 2;
    if (left != nullptr)
        left->setBounds (content.getX() + 4, content.getY(), half - 8, 46);
    if (right != nullptr)
        right->setBounds (content.getX() + half + 4, content.getY(), half - 8, 46);
}
} // namespace

void MainPanel::layoutSections()
{
    // Input: the polarity pill, then the knobs in one column.
    {
        const auto c = inputSection.getContentBounds();
        polarityPill->setBounds (c.getX() + 6, c.getY() + 2, c.getWidth() - 12, 24);
        // The knobs start 32 down, below the 24-high pill placed 2 from the top.
        layoutGrid (asComponents (inputKnobs), 1, c.withTrimmedTop (32));
    }
    // Output: two columns, 8 trimmed at the top and 40 at the bottom.
    layoutGrid (asComponents (outputKnobs), 2, outputSection.getContentBounds().withTrimmedTop (8).withTrimmedBottom (40));

    // EQ: four slices of a quarter of the width, each band less 2 on each side.
    {
        const auto c = eqSection.getContentBounds();
        // Integer division, so any remainder of the width is left unused at the right.
        const int slice = c.getWidth() / 4;
        for (int i = 0; i < 4; ++i)
        {
            bandStrips[(size_t)i]->setBounds (c.getX() + slice * i + 2, c.getY(), slice - 4, c.getHeight());
            // Called directly because setBounds calls resized only when the size changes. This way
            // the strip lays out its knobs and pill even when its size is unchanged.
            bandStrips[(size_t)i]->resized();
        }
    }

    // Gate: the two choices, then a 3-column grid with the listen pill in the ninth cell.
    {
        const auto c = gateSection.getContentBounds();
        placeTopRow (gateMode, gateKey, c);
        // 46 for the top row of choices plus a 6-pixel gap.
        const auto grid = c.withTrimmedTop (46 + 6);
        auto cells = asComponents (gateKnobs);
        // The empty ninth entry keeps the eight knobs in the first eight positions and leaves the
        // bottom-right cell for the pill.
        cells.push_back (nullptr);
        layoutGrid (cells, 3, grid);
        const int cellW = grid.getWidth() / 3, cellH = grid.getHeight() / 3;
        // The ninth cell is recomputed as the bottom-right third of the grid. The 24-high pill is
        // centred vertically in it, 4 in from each side.
        const auto ninth = juce::Rectangle<int> (grid.getX() + cellW * 2, grid.getY() + cellH * 2, cellW, cellH);
        gateListen->setBounds (ninth.getX() + 4, ninth.getY() + (cellH - 24) / 2, cellW - 8, 24);
    }

    // Compressor: choices, a knob area of all but the last 26 pixels and a pill row.
    {
        const auto c = compSection.getContentBounds();
        placeTopRow (compCharacter, compKey, c);
        auto rest = c.withTrimmedTop (46 + 6);
        // The bottom 26 pixels hold the two 100x22 pills, each centred in its half. With a half of
        // 170, a pill starts 35 in.
        const auto pillRow = rest.removeFromBottom (26);
        layoutGrid (asComponents (compKnobs), 4, rest);
        const int half = pillRow.getWidth() / 2;
        autoRelease->setBounds (pillRow.getX() + (half - 100) / 2, pillRow.getY() + 2, 100, 22);
        autoGain->setBounds (pillRow.getX() + half + (half - 100) / 2, pillRow.getY() + 2, 100, 22);
    }

    // Transient: two columns, 6 trimmed at the top.
    layoutGrid (asComponents (transientKnobs), 2, transientSection.getContentBounds().withTrimmedTop (6));

    // De-esser: mode on the left, the listen pill centred on the right, a centred knob row.
    {
        const auto c = deEsserSection.getContentBounds();
        placeTopRow (deEsserMode, nullptr, c);
        const int half = c.getWidth() / 2;
        // 90 wide and centred in the right half; 24 high and centred in a 30-high band starting 16
        // below the top, so it lines up beside the mode choice.
        deEsserListen->setBounds (c.getX() + half + (half - 90) / 2, c.getY() + 16 + (30 - 24) / 2, 90, 24);
        const auto rest = c.withTrimmedTop (46 + 6);
        // The knob row is at most 130 high and is centred vertically in the space left below the
        // top row.
        const int rowHeight = juce::jmin (rest.getHeight(), 130);
        layoutGrid (asComponents (deEsserKnobs), 3,
                    {rest.getX(), rest.getY() + (rest.getHeight() - rowHeight) / 2, rest.getWidth(), rowHeight});
    }

    // Drive: the type choice, half the width, centred; two columns of knobs.
    {
        const auto c = driveSection.getContentBounds();
        const int w = c.getWidth() / 2;
        // Half the width, centred, so the choice starts about a quarter of the width in; integer
        // division rounds the offset down.
        driveType->setBounds (c.getX() + (c.getWidth() - w) / 2, c.getY(), w, 46);
        layoutGrid (asComponents (driveKnobs), 2, c.withTrimmedTop (46 + 6));
    }

    // Analogue console: the console choice, a knob row of at most 110, the description below.
    {
        const auto c = consoleSection.getContentBounds();
        consoleType->setBounds (c.getX() + 4, c.getY(), c.getWidth() - 8, 46);
        auto rest = c.withTrimmedTop (46 + 4);
        // The knob row takes at most 110 pixels. Another 6 are skipped, and the description fills
        // the rest, inset 4 at each side.
        const auto row = rest.removeFromTop (juce::jmin (rest.getHeight(), 110));
        layoutGrid (asComponents (consoleKnobs), 3, row);
        rest.removeFromTop (6);
        consoleDescription.setBounds (rest.reduced (4, 0));
    }
}

} // namespace orvane
