/*
 * Computes biquad coefficients for low-pass, high-pass, peaking, shelving and first-order filters,
 * and evaluates a filter's magnitude response in dB. Every second-order design turns frequency
 * into an angle per sample through clampDesignFrequency, then passes six raw coefficients to
 * setCoefficients. setCoefficients divides them all by a0, so the stored denominator always leads
 * with an implied 1. magnitudeDb reads the same five stored coefficients and assumes that
 * convention.
 */
#include "DspCore.h"

#include <algorithm>

namespace orvane
{

void Biquad::setPassThrough() noexcept
{
    b0 = 1.0;
    b1 = b2 = a1 = a2 = 0.0;
}

void Biquad::setCoefficients (double nb0, double nb1, double nb2, double a0, double na1, double na2) noexcept
{
    // A zero a0 has no guard here, so callers must pass a non-zero leading denominator term.
    const double inv = 1.0 / a0;
    b0 = nb0 * inv;
    b1 = nb1 * inv;
    b2 = nb2 * inv;
    a1 = na1 * inv;
    a2 = na2 * inv;
}

void Biquad::setLowPass (double sampleRate, double frequency, double q) noexcept
{
    // w is the angle in radians per sample: 1 kHz at 48 kHz gives w = 2π/48, about 0.131.
    const double w = 2.0 * pi * clampDesignFrequency (frequency, sampleRate) / sampleRate;
    const double cosw = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * q);
    setCoefficients ((1.0 - cosw) * 0.5, 1.0 - cosw, (1.0 - cosw) * 0.5, 1.0 + alpha, -2.0 * cosw, 1.0 - alpha);
}

void Biquad::setHighPass (double sampleRate, double frequency, double q) noexcept
{
    const double w = 2.0 * pi * clampDesignFrequency (frequency, sampleRate) / sampleRate;
    const double cosw = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * q);
    setCoefficients ((1.0 + cosw) * 0.5, -(1.0 + cosw), (1.0 + cosw) * 0.5, 1.0 + alpha, -2.0 * cosw, 1.0 - alpha);
}

void Biquad::setPeaking (double sampleRate, double frequency, double q, double gainDb) noexcept
{
    const double w = 2.0 * pi * clampDesignFrequency (frequency, sampleRate) / sampleRate;
    const double cosw = std::cos (w);
    // a is the square root of the linear gain, so +6 dB gives a of about 1.41 and a² of about 2.
    const double a = std::pow (10.0, gainDb / 40.0);
    const double alpha = std::sin (w) / (2.0 * q);
    setCoefficients (1.0 + alpha * a, -2.0 * cosw, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * cosw, 1.0 - alpha / a);
}

void Biquad::setLowShelf (double sampleRate, double frequency, double slope, double gainDb) noexcept
{
    const double w = 2.0 * pi * clampDesignFrequency (frequency, sampleRate) / sampleRate;
    const double cosw = std::cos (w);
    const double a = std::pow (10.0, gainDb / 40.0);
    // The max(0, ...) keeps the square root real for slopes that would make its argument negative.
    // A slope of 1 gives an argument of 2, so alpha = sin(w)/√2.
    const double alpha = std::sin (w) * 0.5 * std::sqrt (std::max (0.0, (a + 1.0 / a) * (1.0 / slope - 1.0) + 2.0));
    const double twoSqrtAAlpha = 2.0 * std::sqrt (a) * alpha;
    setCoefficients (a * ((a + 1.0) - (a - 1.0) * cosw + twoSqrtAAlpha),
                     2.0 * a * ((a - 1.0) - (a + 1.0) * cosw),
                     a * ((a + 1.0) - (a - 1.0) * cosw - twoSqrtAAlpha),
                     (a + 1.0) + (a - 1.0) * cosw + twoSqrtAAlpha,
                     -2.0 * ((a - 1.0) + (a + 1.0) * cosw),
                     (a + 1.0) + (a - 1.0) * cosw - twoSqrtAAlpha);
}

void Biquad::setHighShelf (double sampleRate, double frequency, double slope, double gainDb) noexcept
{
    const double w = 2.0 * pi * clampDesignFrequency (frequency, sampleRate) / sampleRate;
    const double cosw = std::cos (w);
    const double a = std::pow (10.0, gainDb / 40.0);
    const double alpha = std::sin (w) * 0.5 * std::sqrt (std::max (0.0, (a + 1.0 / a) * (1.0 / slope - 1.0) + 2.0));
    const double twoSqrtAAlpha = 2.0 * std::sqrt (a) * alpha;
    setCoefficients (a * ((a + 1.0) + (a - 1.0) * cosw + twoSqrtAAlpha),
                     -2.0 * a * ((a - 1.0) + (a + 1.0) * cosw),
                     a * ((a + 1.0) + (a - 1.0) * cosw - twoSqrtAAlpha),
                     (a + 1.0) - (a - 1.0) * cosw + twoSqrtAAlpha,
                     2.0 * ((a - 1.0) - (a + 1.0) * cosw),
                     (a + 1.0) - (a - 1.0) * cosw - twoSqrtAAlpha);
}

void Biquad::setFirstOrderHighPass (double sampleRate, double frequency) noexcept
{
    // k is the bilinear-transform prewarp. At f = fs/4, k = 1, so b0 = 0.5, b1 = -0.5 and a1 = 0.
    const double k = std::tan (pi * clampDesignFrequency (frequency, sampleRate) / sampleRate);
    b0 = 1.0 / (k + 1.0);
    b1 = -1.0 / (k + 1.0);
    b2 = 0.0;
    a1 = (k - 1.0) / (k + 1.0);
    a2 = 0.0;
}

void Biquad::setFirstOrderLowPass (double sampleRate, double frequency) noexcept
{
    // With k = 1 this gives b0 = b1 = 0.5 and a1 = 0, which averages each pair of neighbouring
    // samples.
    const double k = std::tan (pi * clampDesignFrequency (frequency, sampleRate) / sampleRate);
    b0 = k / (k + 1.0);
    b1 = k / (k + 1.0);
    b2 = 0.0;
    a1 = (k - 1.0) / (k + 1.0);
    a2 = 0.0;
}

double Biquad::magnitudeDb (double sampleRate, double frequency) const noexcept
{
    // Evaluates |H(e^jw)|² as the squared numerator magnitude over the squared denominator
    // magnitude. The denominator is 1 + a1·e^-jw + a2·e^-2jw, and the frequency is not clamped
    // here.
    const double w = 2.0 * pi * frequency / sampleRate;
    const double c1 = std::cos (w), c2 = std::cos (2.0 * w);
    const double s1w = std::sin (w), s2w = std::sin (2.0 * w);
    const double nr = b0 + b1 * c1 + b2 * c2;
    const double ni = b1 * s1w + b2 * s2w;
    const double dr = 1.0 + a1 * c1 + a2 * c2;
    const double di = a1 * s1w + a2 * s2w;
    const double num = nr * nr + ni * ni;
    const double den = dr * dr + di * di;
    // Both floors keep the logarithm finite, so the result never drops below -200 dB. A
    // pass-through filter gives num = den = 1, which is 0 dB.
    return 10.0 * std::log10 (std::max (num / std::max (den, 1.0e-20), 1.0e-20));
}

} // namespace orvane
