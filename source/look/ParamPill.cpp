/*
 * Makes a pill that toggles on click. When the ID names a parameter, a button attachment keeps the
 * pill in step with it and records changes in the state's undo manager.
 */
#include "ParamPill.h"

namespace orvane
{

ParamPill::ParamPill (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, const juce::String& buttonText,
                      juce::Colour accent)
    : PillButton (buttonText, accent)
{
    setClickingTogglesState (true);
    if (auto* parameter = state.getParameter (parameterId))
    {
        attachment = std::make_unique<juce::ButtonParameterAttachment> (*parameter, *this, state.undoManager);
        setTooltip (parameter->getName (64));
    }
}

ParamPill::~ParamPill() = default;

} // namespace orvane
