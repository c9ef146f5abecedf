#pragma once

// The LV2 description's control ports: every parameter of the plug-in is a control
// input port, as LV2 hosts have always read parameters. The framework's helper writes
// the bundle's description with each parameter as an LV2 property instead, which most
// hosts cannot set or show; this rewrites what it wrote.

namespace juce
{
class AudioProcessor;
}

namespace orvane::entry
{

// The LV2 index of the first parameter's port: the framework's ports (audio inputs and
// outputs, then its control input and output, latency, free-wheeling and enabled) come
// first; the parameters follow in the processor's order.
int firstParameterPort (const juce::AudioProcessor& processor);

// After the framework's helper has written dsp.ttl and manifest.ttl beside the library:
// the parameters become control ports in dsp.ttl (their property statements and lists
// go), the message ports and the features the entry can stand in for become optional,
// and every factory preset also carries its port values, in presets.ttl, which the
// manifest points to. False, with a message on the error stream, when the framework's
// text does not read as expected: the build stops rather than ship a half-mended bundle.
bool describeControlPorts (const char* libraryPath);

} // namespace orvane::entry
