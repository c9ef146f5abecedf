/*
 * Adds the two display rows: three spectrum samples and two dynamics samples. Each is built by
 * DisplayScene from a mode and the same number of seconds of demo signal, and each is placed at
 * the scene's fixed width and height.
 */
#include "DisplayRows.h"

#include "DisplayScene.h"

namespace orvane
{

void addDisplayRows (WidgetSheet& sheet)
{
    // Every display sample runs the same six seconds, so the five views can be compared.
    constexpr double seconds = 6.0;
    using Mode = DisplayScene::Mode;

    auto& spectrum = sheet.addRow ("Spectrum and EQ display");
    const std::pair<Mode, const char*> spectra[] = {
        {Mode::digital, "Digital: HP 70 Hz, LP 15 kHz, four bands; 6 s of the demo signal"},
        {Mode::analogue, "Analogue, Vintage channel 12: the console's curves and tolerances"},
        {Mode::eqKeying, "EQ keying the compressor: total is the pass filters, EQ dashed"},
    };
    // Each pair gives the mode passed to the scene and the caption shown above it.
    for (const auto& [mode, caption] : spectra)
        spectrum.add (caption, DisplayScene::spectrum (mode, seconds), DisplayScene::spectrumWidth, DisplayScene::spectrumHeight);

    auto& dynamics = sheet.addRow ("Dynamics display");
    dynamics.add ("Gate -38 dB / 30 dB and compressor -26 dB 4:1 on; 6 s of the demo signal",
                  DisplayScene::dynamics (Mode::digital, seconds), DisplayScene::dynamicsWidth, DisplayScene::dynamicsHeight);
    dynamics.add ("The same, Analogue (feedback compression)", DisplayScene::dynamics (Mode::analogue, seconds),
                  DisplayScene::dynamicsWidth, DisplayScene::dynamicsHeight);
}

} // namespace orvane
