#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace orvane
{

// One picture of the editor's parts, each in its states and labelled: rows of
// widgets with a title, each widget with a caption under it. A row is filled by
// an add...Rows function per subsystem (controls, chain view, meters, displays).
class WidgetSheet : public juce::Component
{
public:
    static constexpr int sheetWidth = 1280;

    class Row
    {
    public:
        // Adds a widget of the given size with a caption; returns it for setting up.
        template <typename Widget> Widget& add (const juce::String& caption, std::unique_ptr<Widget> widget, int width, int height)
        {
            auto& w = *widget;
            cells.push_back ({caption, std::move (widget), width, height, {}});
            return w;
        }

    private:
        friend class WidgetSheet;
        struct Cell
        {
            juce::String caption;
            std::unique_ptr<juce::Component> widget;
            int width, height;
            juce::Rectangle<int> captionArea;
        };
        juce::String title;
        std::vector<Cell> cells;
        juce::Rectangle<int> titleArea;
    };

    WidgetSheet();
    ~WidgetSheet() override;

    Row& addRow (const juce::String& title);

    // Keeps a component alive as long as the sheet (for parts placed inside other widgets).
    template <typename Kept> Kept& keep (std::unique_ptr<Kept> component)
    {
        auto& c = *component;
        kept.push_back (std::move (component));
        return c;
    }

    // Places every row and cell and sets the sheet's size (width fixed, height from the contents).
    void layOut();

    void paint (juce::Graphics&) override;

private:
    std::vector<std::unique_ptr<Row>> rows;
    std::vector<std::unique_ptr<juce::Component>> kept;
};

} // namespace orvane
