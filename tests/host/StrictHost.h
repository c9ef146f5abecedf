#pragma once

// A strict VST3 host over the format's own interfaces, without the framework's
// hosting: the built bundle's library is opened with dlopen and driven as a
// DAW that serialises its calls into a plug-in does. Every call into the
// plug-in holds the host's one non-recursive lock; every callback the
// plug-in makes into the host's component handler takes the same lock, so a
// callback made from inside a host call is caught (and recorded, where a real
// host would hang), and one from another thread waits for the host's call to
// end, as it would in a DAW.

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstunits.h>
#include <pluginterfaces/vst/vstspeaker.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace orvane::test::strict
{

// The bundle's library, opened once: ModuleEntry before anything else and
// ModuleExit when it is closed, as the format requires on Linux.
class Module
{
public:
    explicit Module (const std::string& bundlePath);
    ~Module();
    Module (const Module&) = delete;
    Module& operator= (const Module&) = delete;

    bool isOpen() const noexcept { return factory != nullptr && haveEffectClass; }
    const std::string& error() const noexcept { return problem; }

    Steinberg::IPluginFactory* pluginFactory() const noexcept { return factory; }
    const Steinberg::TUID& effectClass() const noexcept { return effectClassId; }

private:
    void* library = nullptr;
    bool entered = false;
    Steinberg::IPluginFactory* factory = nullptr;
    Steinberg::TUID effectClassId{};
    bool haveEffectClass = false;
    std::string problem;
};

// How the component and the controller are connected: to each other, or each to
// a host-side proxy that passes messages on, as several hosts do.
enum class Wiring
{
    direct,
    proxied,
};

const char* wiringName (Wiring wiring);
inline void PrintTo (Wiring wiring, std::ostream* out)
{
    *out << wiringName (wiring);
}

// The host's one lock. Not recursive: a second entry on the owning thread is a
// re-entrant callback, reported instead of taken.
class HostLock
{
public:
    enum class Entry
    {
        taken,
        reentrant,
        timedOut,
    };

    static constexpr std::chrono::seconds patience{5};

    Entry enter();
    void leave();

private:
    std::mutex mutex;
    std::atomic<std::thread::id> owner{};
};

// One callback from the plug-in into the host.
struct Callback
{
    std::string what;
    Steinberg::int32 flags = 0; // restartComponent
    Steinberg::Vst::ParamID id = 0;
    double value = 0.0;
    bool onHostThread = false;
    bool delivered = false; // taken with the host's lock, neither re-entrant nor timed out
};

// What one instance's host saw; shared with the objects the plug-in holds, so that
// a late callback finds it alive.
struct HostRecord
{
    mutable std::mutex guard;
    std::vector<std::string> failures;
    std::vector<Callback> callbacks;
    std::vector<std::string> messages; // ids of the messages a proxy passed on
    // The values the host read again when told kParamValuesChanged, with the lock held.
    std::vector<double> valuesAtLastRestart;

    HostLock lock;
    std::thread::id hostThread;
    std::atomic<const char*> currentCall{nullptr}; // the host call in progress, for the reports
    std::atomic<bool> terminated{false};
    std::function<std::vector<double>()> readValues; // set by the host once the controller is known

    void fail (std::string text);
};

struct Parameter
{
    Steinberg::Vst::ParamID id = 0;
    std::string title;
    Steinberg::int32 stepCount = 0;
    Steinberg::int32 flags = 0;
};

struct Layout
{
    int inputChannels = 2;
    int outputChannels = 2;
    int sideChainChannels = 0; // 0: the side-chain bus stays inactive
};

struct ParameterChange
{
    Steinberg::Vst::ParamID id = 0;
    double value = 0.0;
};

// One instance of the plug-in, created, initialised and connected on the calling
// thread, which is the host's thread from then on.
class Host
{
public:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 256;

    // withHandler false: a host that never registers a component handler (one that
    // only makes or reads states).
    Host (Module& module, Wiring wiring, bool withHandler = true);
    ~Host();
    Host (const Host&) = delete;
    Host& operator= (const Host&) = delete;

    bool isReady() const noexcept { return ready; }
    const std::string& error() const noexcept { return problem; }

    // Calls into the plug-in, always with the host's lock held.
    template <typename Function> auto call (const char* what, Function&& function)
    {
        Entered entered (*record, what);
        return function();
    }

    // Set-up for processing in the order the format prescribes: processing and
    // activation off, bus arrangements, bus activation, set-up, then on again.
    bool configure (const Layout& layout);
    // Blocks of noise through process(), the changes at the start of the first one.
    bool process (int blocks, const std::vector<ParameterChange>& changes = {}, bool playing = false);
    // The end of the conversation: processing and activation off, disconnected,
    // both terminated. Callbacks after this are failures.
    void close();

    // Host-side views of the controller.
    const std::vector<Parameter>& parameters() const noexcept { return parameterList; }
    const Parameter* programParameter() const noexcept;
    const Parameter* bypassParameter() const noexcept;
    std::vector<std::string> programNames();
    std::vector<double> values();

    Steinberg::tresult setParameter (const char* what, Steinberg::Vst::ParamID id, double value);

    // The component's state, and a state given to both sides, as a host loads a project.
    std::vector<std::uint8_t> saveState();
    bool restoreState (const std::vector<std::uint8_t>& state);

    // Bounded waits for the plug-in's own message thread, in 10 ms polls: until the
    // restart count with the flag passes since, or until nothing has arrived for
    // a while. False when the bound is reached first.
    bool waitForRestart (Steinberg::int32 flag, int since, int polls = 300);
    bool settle (int quietPolls = 10, int polls = 300);

    int restarts (Steinberg::int32 flag) const;
    // Every callback so far by kind (restarts with their flags), thread and whether the host could take it.
    std::map<std::string, int> callbackCounts() const;
    std::vector<std::string> failures() const;
    std::vector<double> valuesAtLastRestart() const;
    std::vector<std::string> forwardedMessages() const;

    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    Steinberg::Vst::IUnitInfo* units = nullptr;

private:
    // Holds the host's lock for one call into the plug-in.
    class Entered
    {
    public:
        Entered (HostRecord& record, const char* what);
        ~Entered();

    private:
        HostRecord& record;
        const char* previousCall;
        bool locked;
    };

    bool create (Module& module, bool withHandler);
    bool connect();
    void readParameters();
    bool checkState (bool allowed, const char* what);

    std::shared_ptr<HostRecord> record;
    Wiring wiring;
    Steinberg::FUnknown* context = nullptr;
    Steinberg::Vst::IComponentHandler* handler = nullptr;
    Steinberg::Vst::IConnectionPoint* componentPoint = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerPoint = nullptr;
    Steinberg::Vst::IConnectionPoint* toComponent = nullptr;  // what the controller is connected to
    Steinberg::Vst::IConnectionPoint* toController = nullptr; // what the component is connected to
    bool componentInitialised = false, controllerInitialised = false, connected = false;
    bool active = false, processing = false, closed = false;
    bool ready = false;
    std::string problem;

    std::vector<Parameter> parameterList;
    Layout currentLayout;
    int inputBuses = 0, outputBuses = 0;
    std::vector<std::vector<float>> channels; // every bus's channels, inputs first
    std::vector<float*> channelPointers;
    std::uint32_t noiseSeed = 1;
    std::int64_t projectTime = 0;
};

// The flags a restartComponent carried, in words.
std::string restartFlagNames (Steinberg::int32 flags);

} // namespace orvane::test::strict
